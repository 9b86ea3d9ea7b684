"""Runs the programs on the sample disks, in the numeric order and in the fast
order (/f), the Linux build and (where it is built) the DOS build under dosrun,
and prints what each run cost beside the floor a drive sets; then what decoding
a five-revolution flux dump of a whole disk costs."""
import os
import subprocess
import sys
import tempfile

build = os.path.abspath(sys.argv[1])
samples = os.path.join(build, "samples")
programs = os.path.join(build, "programs")
dosrun = os.path.join(build, "tools", "dosrun", "dosrun")
dos_built = os.path.exists(os.path.join(build, "dos", "DISCMILL.EXE"))

# The floor of a run, from the commands the controller was given:
#   each track side read     one revolution, 200 ms
#   each seek                 the program's 100 ms head settle
#   each motor start          the program's 1000 ms spin-up wait
#   each motor cycle          its 100 ms pause with the motor off
REVOLUTION_MS = 200.0
SIDES = 160  # 80 cylinders


def floor_ms(trace):
    total = SIDES * REVOLUTION_MS
    for line in trace:
        words = line.split()
        if not words:
            continue
        if words[0] == "SEEK":
            total += 100
        elif words[0] == "DOR":
            value = int(words[1], 16)
            if value & 0xF0:
                total += 1000
            elif value == 0x0C:
                total += 100
    return total


def run(program, disk, faults, options, dos=False):
    """One run in a fresh process under /usr/bin/time, so that the peak memory
    is the program's own (a process forked from this script would report this
    script's memory as well)."""
    with tempfile.TemporaryDirectory() as work:
        trace_path = os.path.join(work, "trace")
        usage_path = os.path.join(work, "usage")
        env = {"PATH": "/usr/bin:/bin", "DISC_DRIVE_A": os.path.join(samples, disk),
               "DISC_TRACE": trace_path}
        if faults:
            env["DISC_FAULTS_A"] = faults
        command = [os.path.join(programs, program)]
        if dos:
            command = [dosrun, os.path.join(build, "dos", program.upper() + ".EXE")]
        status = subprocess.call(["/usr/bin/time", "-f", "%M %U %S", "-o", usage_path] +
                                 command + options,
                                 cwd=work, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(usage_path) as f:
            peak_kib, user, system = f.read().split()[-3:]
        with open(trace_path) as f:
            trace = f.read().splitlines()
        end = [l for l in trace if l.startswith("END ")]
        drive_ms = int(end[0].split()[1]) / 1000.0 if end else float("nan")
        return {"status": status, "cpu": float(user) + float(system),
                "peak": int(peak_kib) / 1024.0, "drive": drive_ms, "floor": floor_ms(trace)}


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
    print(f"{'program':9s} {'disk':14s} {'numeric':>9s} {'/f':>9s} {'floor':>9s} "
          f"{'numeric/floor':>14s} {'/f/floor':>9s} {'/f/numeric':>11s}   "
          f"{'CPU':>13s} {'memory':>15s}")
    runs = [(c, False) for c in cases] + ([(c, True) for c in cases] if dos_built else [])
    cpu = {}  # of each clean numeric run, by program and build
    for (program, disk, what, faults), dos in runs:
        numeric = run(program, disk, faults, [], dos)
        fast = run(program, disk, faults, ["/f"], dos)
        if what == "clean":
            cpu[(program, dos)] = numeric["cpu"]
        if dos:
            program = program.upper() + ".EXE"
        floor = numeric["floor"]
        bad = "" if numeric["status"] == 0 and fast["status"] == 0 else "  (EXIT STATUS NOT 0)"
        print(f"{program:9s} {what:14s} {numeric['drive'] / 1000:8.2f}s {fast['drive'] / 1000:8.2f}s "
              f"{floor / 1000:8.2f}s {numeric['drive'] / floor:13.2f}x {fast['drive'] / floor:8.2f}x "
              f"{fast['drive'] / numeric['drive']:10.2f}x   "
              f"{numeric['cpu']:5.2f}/{fast['cpu']:5.2f} s {numeric['peak']:5.1f}/{fast['peak']:5.1f} MiB"
              f"{bad}")
    print("drive: emulated drive time; floor: one revolution a side, the head settles and the "
          "motor's spin-up; CPU and memory: numeric/fast, the program's own process (dosrun's "
          "for the DOS build)")
    if dos_built:
        for program in ("discmill", "discloom"):
            linux, dos = cpu[(program, False)], cpu[(program, True)]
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
