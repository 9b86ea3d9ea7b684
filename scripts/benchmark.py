"""Runs the programs on the sample disks and prints what each run cost."""
import os
import resource
import subprocess
import sys
import tempfile

build = os.path.abspath(sys.argv[1])
samples = os.path.join(build, "samples")
programs = os.path.join(build, "programs")

# The least time a drive needs, from the commands the controller was given:
#   motor start        1000 ms (the program waits that long for the spindle)
#   motor cycle pause   100 ms
#   seek settle         100 ms after every seek
#   a read              the rotation from where the previous read ended on the
#                       same track to the end of the wanted sector, sectors
#                       taken as spread evenly around a 200 ms revolution; a
#                       read after a seek or a head switch is taken as finding
#                       its sector at once; a read that finds no sector costs
#                       the two revolutions the controller searches before it
#                       gives up
REVOLUTION_MS = 200.0


def physical_positions(program):
    if program == "discmill":
        order = [1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16]
    else:
        order = [1, 2, 3, 4, 9]
    return {sector: position for position, sector in enumerate(order)}


def least_time_ms(program, trace):
    positions = physical_positions(program)
    count = len(positions)
    slot_ms = REVOLUTION_MS / count
    total = 0.0
    previous = None  # (unit/head, cylinder, sector) of the last read, while on its track
    pending_read = None
    for line in trace:
        words = line.split()
        if not words:
            continue
        if words[0] == "DOR":
            value = int(words[1], 16)
            if value & 0xF0:
                total += 1000
            elif value == 0x0C:
                total += 100  # the pause before the motor starts again
            previous = None
        elif words[0] == "SEEK":
            total += 100
            previous = None
        elif words[:2] == ["READ", "DATA"]:
            unit_head, cylinder, sector = int(words[2]), int(words[3]), int(words[5])
            pending_read = (unit_head, cylinder, sector)
        elif words[0] == "RESULT" and pending_read is not None:
            st0, st1 = int(words[1], 16), int(words[2], 16)
            unit_head, cylinder, sector = pending_read
            found = (st0 & 0xC0) == 0 or not (st1 & 0x05)
            if not found or sector not in positions:
                total += 2 * REVOLUTION_MS
                previous = None
            else:
                if previous and previous[:2] == (unit_head, cylinder):
                    distance = (positions[sector] - positions[previous[2]]) % count
                    total += (distance if distance else count) * slot_ms
                else:
                    total += slot_ms
                previous = (unit_head, cylinder, sector)
            pending_read = None
    return total


def run(program, disk, faults=None, dos=False):
    with tempfile.TemporaryDirectory() as work:
        trace_path = os.path.join(work, "trace")
        env = {"PATH": "/usr/bin:/bin", "DISC_DRIVE_A": os.path.join(samples, disk),
               "DISC_TRACE": trace_path}
        if faults:
            env["DISC_FAULTS_A"] = os.path.join(samples, faults)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        command = [os.path.join(programs, program)]
        if dos:
            command = [dosrun, os.path.join(build, "dos", program.upper() + ".EXE")]
        process = subprocess.Popen(command, cwd=work, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        cpu = usage.ru_utime + usage.ru_stime
        with open(trace_path) as f:
            trace = f.read().splitlines()
        end = [l for l in trace if l.startswith("END ")]
        drive_ms = int(end[0].split()[1]) / 1000.0 if end else float("nan")
        least = least_time_ms(program, trace)
        label = (program.upper() + ".EXE" if dos else program) + " " + disk + \
            (" + " + faults if faults else "")
        print(f"{label:42s} exit {os.waitstatus_to_exitcode(status):3d}  cpu {cpu:6.3f} s  "
              f"peak {usage.ru_maxrss / 1024:6.1f} MiB  drive {drive_ms / 1000:7.2f} s  "
              f"least {least / 1000:7.2f} s  ({drive_ms / least:5.2f} x)")


print("run                                        status  CPU          memory         "
      "emulated drive   least possible")
# The DOS build runs under dosrun (its CPU time and memory are dosrun's) where
# it was built.
dosrun = os.path.join(build, "tools", "dosrun", "dosrun")
dos_built = os.path.exists(os.path.join(build, "dos", "DISCMILL.EXE"))
for program, disk, faults in [("discmill", "sample.trd", None),
                              ("discmill", "sample.trd", "worn-trdos.faults"),
                              ("discloom", "sample.isd", None),
                              ("discloom", "sample.isd", "worn-isdos.faults")]:
    run(program, disk, faults)
    if dos_built:
        run(program, disk, faults, dos=True)
