#!/usr/bin/python3
"""A PLC running job 1 of robot 1 through the controller's run registers (default addresses).

    modbus_run_control.py HOST PORT [start-stop]

Keeps the link busy (a read every 20 ms) while it switches the servo on, chooses job 1, starts
(1), pauses (2) and stops (0) it, moves the robot to its reset position, starts the job again as
the current robot's and stops every robot. Prints one line per step reached: "idle",
"servo ready", "job 1 NAME", per command "ROW COMMAND back 64" and "status N", "away from reset"
and "at reset". With "start-stop" only the job choice, the start and the stop. Each step waits
at most 30 s; the script exits 1 at the first step not reached.
"""
import sys
import time

import modbus_master

# Protocol addresses: register n of the map is address n - 1.
RUNNING_CONTROL_ALL = 9
RUNNING_CONTROL_SINGLE = 10
RUNNING_CONTROL_CURRENT = 18
ROBOT_RESET_POS_SINGLE = 100
ROBOT_AT_RESET_POS = 100
SERVE_CONTROL_SINGLE = 20
ROBOT_JOB_SET = 44
SERVE_STATE_SINGLE = 20
ROBOT_JOB_NUM = 40
PROG_RUN_STATE_SINGLE = 50
JOB_NAME_CURRENT = 649


def main():
    client = modbus_master.connect(sys.argv[1], int(sys.argv[2]))
    if client is None:
        return 1

    def holding(address):
        rsp = client.read_holding_registers(address, 1, slave=1)
        return None if rsp.isError() else rsp.registers[0]

    def inputs(address, count=1):
        rsp = client.read_input_registers(address, count, slave=1)
        return None if rsp.isError() else rsp.registers

    def wait(test, seconds=30):
        limit = time.monotonic() + seconds
        while time.monotonic() < limit:
            if test():
                return True
            time.sleep(0.02)
        return False

    def write(address, value):
        return not client.write_register(address, value, slave=1).isError()

    def status():
        regs = inputs(PROG_RUN_STATE_SINGLE)
        return None if regs is None else regs[0]

    # The run task has written its initial values.
    if not wait(lambda: holding(RUNNING_CONTROL_SINGLE) == 64):
        print("run task not active", flush=True)
        return 1
    print("idle", flush=True)
    if not write(SERVE_CONTROL_SINGLE, 1) or not wait(lambda: (inputs(SERVE_STATE_SINGLE) or [0])[0] == 1):
        print("servo not ready", flush=True)
        return 1
    print("servo ready", flush=True)
    if not write(ROBOT_JOB_SET, 1) or not wait(
            lambda: (inputs(ROBOT_JOB_NUM) or [0])[0] == 1 and holding(ROBOT_JOB_SET) == 0):
        print("job not chosen", flush=True)
        return 1
    name = b"".join(bytes([r & 0xFF, r >> 8]) for r in inputs(JOB_NAME_CURRENT, 5)).rstrip(b"\0")
    print("job 1 %s" % name.decode(errors="replace"), flush=True)

    def command(row, name, value, wanted):
        if not write(row, value) or not wait(lambda: holding(row) == 64):
            print("%s %d not taken" % (name, value), flush=True)
            return False
        print("%s %d back 64" % (name, value), flush=True)
        if not wait(lambda: status() == wanted):
            print("status %s instead of %d" % (status(), wanted), flush=True)
            return False
        print("status %d" % wanted, flush=True)
        return True

    def at_reset():
        return (inputs(ROBOT_AT_RESET_POS) or [None])[0]

    if not command(RUNNING_CONTROL_SINGLE, "single", 1, 2):
        return 1
    if sys.argv[3:] == ["start-stop"]:
        return 0 if command(RUNNING_CONTROL_SINGLE, "single", 0, 0) else 1
    # The job moves the arm off its reset position (all joints 0).
    if not wait(lambda: at_reset() == 1):
        print("reset position %s" % at_reset(), flush=True)
        return 1
    print("away from reset", flush=True)
    for value, wanted in ((2, 1), (0, 0)):
        if not command(RUNNING_CONTROL_SINGLE, "single", value, wanted):
            return 1
    if not write(ROBOT_RESET_POS_SINGLE, 1) or not wait(lambda: at_reset() == 0 and status() == 0 and
                                                       holding(ROBOT_RESET_POS_SINGLE) == 0, 60):
        print("reset position %s, status %s" % (at_reset(), status()), flush=True)
        return 1
    print("at reset", flush=True)

    if not command(RUNNING_CONTROL_CURRENT, "current", 1, 2) or not command(RUNNING_CONTROL_ALL, "all", 0, 0):
        return 1
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
