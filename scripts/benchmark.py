"""Runs the programs on the sample disks, in the numeric order and in the fast
order (/f), the Linux build and (where it is built) the DOS build under dosrun
at three speeds of the PC's processor, and prints what each run cost beside the
floor a drive sets; then what decoding a five-revolution flux dump of a whole
disk costs."""
import os
import pty
import statistics
import subprocess
import sys
import tempfile
import threading

build = os.path.abspath(sys.argv[1])
samples = os.path.join(build, "samples")
programs = os.path.join(build, "programs")
dosrun = os.path.join(build, "tools", "dosrun", "dosrun")
dos_built = os.path.exists(os.path.join(build, "dos", "DISCMILL.EXE"))

# The machine's time of an instruction the DOS build is run at: a 486 or a
# fast 386DX, a 386DX at 16 MHz, a 386SX at 16 MHz.
SPEEDS_NS = (100, 250, 500)
# A clean disk's sides: 80 cylinders.
CYLINDERS = 80
REVOLUTION_MS = 200.0  # 300 rpm
SETTLE_MS = 100.0  # the program's pause after each seek


def parse_trace(path):
    """The trace's timed lines as (microseconds, line), and its END line's
    whole run and drive time (until the motors went off), in milliseconds."""
    lines, run_ms, drive_ms = [], float("nan"), float("nan")
    with open(path) as f:
        for line in f.read().splitlines():
            if line.startswith("END "):
                words = line.replace(",", "").split()
                run_ms = int(words[1]) / 1000.0
                drive_ms = int(words[words.index("at") + 1]) / 1000.0
                continue
            stamp, _, rest = line.partition(" ")
            lines.append((int(stamp), rest))
    return lines, run_ms, drive_ms


def floor_of(lines):
    """The drive-time floor of a clean disk, from the trace of a run of the
    Linux build, whose own work takes none of the emulated machine's time:
    everything before the first cylinder's seek as that run took it (the
    spin-up, the start-up's recalibrates and seek, the rate probe with its
    reads at the wrong rates, the head test, the label), then for each cylinder
    the settle and one revolution a side, a step between cylinders as the
    drive took them, and the last recalibrate."""
    specify = next(i for i, (_, l) in enumerate(lines) if l.startswith("SPECIFY"))
    seeks = [i for i, (_, l) in enumerate(lines) if l.startswith("SEEK") and i > specify]
    startup_ms = lines[seeks[0]][0] / 1000.0
    # A seek to the next cylinder ends when its interrupt is sensed.
    steps = []
    for before, after in zip(seeks, seeks[1:]):
        c0, c1 = int(lines[before][1].split()[2]), int(lines[after][1].split()[2])
        if c1 == c0 + 1 and lines[after + 1][1].startswith("SENSE INTERRUPT STATUS"):
            steps.append((lines[after + 1][0] - lines[after][0]) / 1000.0)
    step_ms = statistics.median(steps)
    last = max(i for i, (_, l) in enumerate(lines) if l.startswith("RECALIBRATE"))
    recalibrate_ms = (lines[last + 1][0] - lines[last][0]) / 1000.0
    parts = {"startup": startup_ms, "step": step_ms, "recalibrate": recalibrate_ms}
    total = (startup_ms + CYLINDERS * SETTLE_MS + (CYLINDERS - 1) * step_ms +
             2 * CYLINDERS * REVOLUTION_MS + recalibrate_ms)
    return total, parts


def run(program, disk, faults, options, ns=None):
    """One run in a fresh process under /usr/bin/time (so that the peak memory is
    the program's own), its standard output on a terminal as a user's would be
    (the DOS build then writes through the BIOS and DOS as it does for a screen,
    and pays for each call); ns: the DOS build under dosrun at that speed."""
    with tempfile.TemporaryDirectory() as work:
        trace_path = os.path.join(work, "trace")
        usage_path = os.path.join(work, "usage")
        env = {"PATH": "/usr/bin:/bin", "DISC_DRIVE_A": os.path.join(samples, disk),
               "DISC_TRACE": trace_path, "DISC_TRACE_TIMES": "on", "TERM": "dumb"}
        if faults:
            env["DISC_FAULTS_A"] = faults
        command = [os.path.join(programs, program)]
        if ns is not None:
            command = [dosrun, "--ns-per-instruction", str(ns),
                       os.path.join(build, "dos", program.upper() + ".EXE")]
        master, slave = pty.openpty()
        drain = threading.Thread(target=lambda: _drain(master))
        drain.start()
        status = subprocess.call(["/usr/bin/time", "-f", "%M %U %S", "-o", usage_path] +
                                 command + options,
                                 cwd=work, env=env, stdin=subprocess.DEVNULL,
                                 stdout=slave, stderr=subprocess.DEVNULL)
        os.close(slave)
        drain.join()
        os.close(master)
        with open(usage_path) as f:
            peak_kib, user, system = f.read().split()[-3:]
        lines, run_ms, drive_ms = parse_trace(trace_path)
        return {"status": status, "cpu": float(user) + float(system),
                "peak": int(peak_kib) / 1024.0, "drive": drive_ms, "run": run_ms,
                "lines": lines}


def _drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass  # the terminal closes with the program


def faults_file(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


with tempfile.TemporaryDirectory() as scripts:
    cases = [
        ("discmill", "sample.trd", "clean", None),
        ("discmill", "sample.trd", "worn", os.path.join(samples, "worn-trdos.faults")),
        ("discmill", "sample.trd", "sequential",
         faults_file(scripts, "sequential.faults", "layout sequential\n")),
        ("discmill", "sample.trd", "changes at 40",
         faults_file(scripts, "change.faults", "layout sequential from 40\n")),
        ("discloom", "sample.isd", "clean", None),
        ("discloom", "sample.isd", "worn", os.path.join(samples, "worn-isdos.faults")),
        ("discloom", "sample.isd", "interleaved",
         faults_file(scripts, "interleave.faults", "layout interleave\n")),
    ]
    builds = [None] + (list(SPEEDS_NS) if dos_built else [])
    print(f"{'program':12s} {'disk':14s} {'numeric':>8s} {'/f':>8s} {'floor':>7s} "
          f"{'num/floor':>9s} {'/f/floor':>8s} {'/f÷Linux':>8s} {'run /f':>8s}   "
          f"{'CPU num//f':>13s} {'memory':>11s}")
    cpu = {}  # of each clean numeric run, by program and build
    floors = {}
    for program, disk, what, faults in cases:
        linux_fast = None
        floor = None
        for ns in builds:
            numeric = run(program, disk, faults, [], ns)
            fast = run(program, disk, faults, ["/f"], ns)
            if ns is None:
                linux_fast = fast["drive"]
                floor, parts = floor_of(fast["lines"])
                if what == "clean":
                    floors[program] = (floor, parts)
            if what == "clean":
                cpu[(program, ns)] = numeric["cpu"]
            name = program if ns is None else f"{program.upper()[:8]} {ns}"
            bad = "" if numeric["status"] == 0 and fast["status"] == 0 else "  (EXIT STATUS NOT 0)"
            print(f"{name:12s} {what:14s} {numeric['drive'] / 1000:7.2f}s {fast['drive'] / 1000:7.2f}s "
                  f"{floor / 1000:6.2f}s {numeric['drive'] / floor:8.2f}x {fast['drive'] / floor:7.2f}x "
                  f"{fast['drive'] / linux_fast:7.2f}x {fast['run'] / 1000:7.2f}s   "
                  f"{numeric['cpu']:5.2f}/{fast['cpu']:5.2f} s {numeric['peak']:4.1f}/{fast['peak']:4.1f} MiB"
                  f"{bad}")
    print("numeric, /f: the drive's time, from the start until its motor went off for the last "
          "time; run /f: the whole run, with the image read back after the drive has stopped; "
          "DISCMILL 100 ...: the DOS build under dosrun at that many ns an instruction, with the "
          "time of its BIOS and DOS calls; /f÷Linux: its /f beside the Linux build's; CPU and "
          "memory: numeric//f, the program's own process (dosrun's for the DOS build)")
    for program, (floor, parts) in floors.items():
        print(f"floor of {program}'s clean disk: {floor / 1000:.2f} s = "
              f"{parts['startup'] / 1000:.3f} s before the first cylinder's seek (the spin-up, the "
              f"start-up's recalibrates and seek, the rate probe's reads, the head test, the "
              f"label) + {CYLINDERS} settles of {SETTLE_MS:.0f} ms + {CYLINDERS - 1} steps of "
              f"{parts['step']:.1f} ms + {2 * CYLINDERS} revolutions of {REVOLUTION_MS:.0f} ms + "
              f"{parts['recalibrate'] / 1000:.3f} s of the last recalibrate, as the emulated "
              f"machine takes them for the Linux build, whose own work takes none of its time "
              f"(each disk's floor is made so from its own Linux /f run)")
    if dos_built:
        for program in ("discmill", "discloom"):
            linux, dos = cpu[(program, None)], cpu[(program, SPEEDS_NS[0])]
            print(f"CPU of a whole clean disk, {program}: {linux:.2f} s Linux build, "
                  f"{dos:.2f} s DOS build under dosrun ({dos / max(linux, 0.01):.0f}x)")


# A flux dump of the whole sample disk, five revolutions a track with jitter
# and 2 % speed drift: the CPU time and peak memory of decoding it, and of a
# whole run of discmill on it.
DECODE_GOAL_S = 0.5
with tempfile.TemporaryDirectory() as work:
    scp = os.path.join(work, "sample.scp")
    subprocess.check_call([os.path.join(build, "tests", "samples", "make_flux_sample"), scp])
    usage = os.path.join(work, "usage")
    decoded = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", usage,
                              os.path.join(build, "platform", "flux_decode"), scp],
                             stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    with open(usage) as f:
        peak_kib, user, system = f.read().split()[-3:]
    cpu = float(user) + float(system)
    size_mb = os.path.getsize(scp) / 1e6
    print(f"flux: {decoded}")
    print(f"decode of a five-revolution SuperCard Pro dump of a whole disk ({size_mb:.0f} MB): "
          f"{cpu:.2f} s CPU (goal at most {DECODE_GOAL_S:.1f} s), "
          f"peak memory {int(peak_kib) / 1024:.1f} MiB")
    env = {"PATH": "/usr/bin:/bin", "DISC_DRIVE_A": scp}
    subprocess.call(["/usr/bin/time", "-f", "%M %U %S", "-o", usage,
                     os.path.join(programs, "discmill")], cwd=work, env=env,
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
    with open(usage) as f:
        peak_kib, user, system = f.read().split()[-3:]
    print(f"discmill imaging that dump: {float(user) + float(system):.2f} s CPU, "
          f"peak memory {int(peak_kib) / 1024:.1f} MiB")
