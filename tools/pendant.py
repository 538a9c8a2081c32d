#!/usr/bin/env python3
"""A command-line teach pendant for robotd's command channel (TCP port 6000, or the
daemon's ROBOTD_COMMAND_PORT when that is set in the environment). Opening a job also reads
it over the file channel (TCP port 5000, or ROBOTD_FILE_PORT).

Runs the named actions in order on one connection and prints every frame the controller
sends (replies, operator messages, done lines) as one JSON line each on standard output:
    {"code": "0x2003", "data": {"robot": 1, "status": 3}}

Actions (robot 1):
    status              servo state, operating mode and speed
    teach | run         switch the operating mode
    servo-on            servo ready; in teach mode also presses the deadman (held until
                        the client leaves: leaving in teach mode switches the servo off)
    servo-off           releases the deadman (teach mode) and sets the servo off (done at
                        once when it is off already)
    jog AXIS SECONDS    jogs axis AXIS (1..6; -AXIS for the negative direction)
    pos                 the current joint position
    start JOB           starts job JOB (.JBR) at line 1
    stop                stops and clears the running job
    watch SECONDS       only prints what arrives for SECONDS
    raw CODE JSON       sends command CODE (0 to 0xffff, e.g. 0x2002) with payload JSON;
                        exit status 1 when the controller refuses it

Teaching a job (job editor of robot 1; each edit is written to job/R1/JOB.JBR at once):
    new JOB             creates job JOB (.JBR) and opens it in the editor; refused when
                        robot 1 has a job of that name already
    replace JOB         as new, but empties an existing job JOB: its points and lines
                        are lost
    open JOB            opens the existing job JOB in the editor
    point N             records the robot's current joint position as point P<N>
                        (P001 for 1), a new point or a new value of one
    movj N [VJ]         appends "MOVJ P<N> VJ = VJ %" (default 20) to the job
    movl N [V]          appends "MOVL P<N> V = V mm/s" (default 100); a point that
                        neither the job holds nor point recorded is refused
    save                writes the job file once more (with the date of now)
A job name is at most 251 bytes (UTF-8) and begins with neither a digit nor ".": the
controller lists no job of such a name, so this client could not tell it from a new one;
new, replace and open refuse it with exit status 1 before anything is sent.
The lines go after the last line this client added (after NOP for a new job, after the
last line of an opened one), so a job is taught in one call, e.g.
    teach servo-on new PICK point 1 movj 1 jog 2 2 point 2 movl 2 save
and changed in another, e.g.
    teach servo-on open PICK jog 3 1 point 2 movj 2

A client that has sent nothing for 10 s asks for the mode: the controller closes a link
that has been silent for 20 s.

A refused connection, a time-out, a refusal of a request, a malformed reply or a closed
standard output ends the client with one line on standard error and exit status 1 (2 for a
bad command line: an unknown action, a missing or bad argument, a number out of range).
Only the Python standard library is used.
"""
import argparse
import json
import math
import os
import select
import socket
import struct
import sys
import time
import zlib

HEAD = b"Nf"
MSG_ERROR, MSG_WARNING, MSG_INFO = 0x2B03, 0x2B04, 0x2B05
MSG_COMMAND_REFUSED = 0x63B4
MSG_JOB_SAVE_FAILED, MSG_JOB_NOT_OPEN = 0x3008, 0x3305
# The controller-ID query: its answer marks that the requests sent before it were handled.
MARK_REQUEST, MARK_REPLY = 0x5052, 0x5053
# The job-file list: a head, one or more frames per robot, an end.
JOB_LIST, JOB_LIST_HEAD, JOB_LIST_PART, JOB_LIST_END = 0x5532, 0x5533, 0x5534, 0x5535
# A download on the file channel: request and answer, next packet, a packet, the end, the result.
DOWNLOAD, DOWNLOAD_ANSWER, NEXT_PACKET, PACKET, DOWNLOAD_END, DOWNLOAD_RESULT = (
    0x5504, 0x5505, 0x5524, 0x5521, 0x5522, 0x5523)
SERVO_STATE, MODE_STATE = 0x2003, 0x2103
MODES = {"teach": 0, "remote": 1, "run": 2}
# The controller drops a jog that is not repeated within 0.5 s.
JOG_REPEAT_S = 0.05
# ... and a link that has sent no request for 20 s: a quiet client asks for the mode.
KEEP_ALIVE_S = 10.0
JOB_SUFFIX = ".JBR"
# The job file's name, suffix included, is one file name of the folder.
JOB_NAME_MAX_BYTES = 255 - len(JOB_SUFFIX)
# The longest wait or time-out taken (about 11 days): longer ones are no time a socket takes.
SECONDS_MAX = 1e6


class PendantError(Exception):
    """A failure told to the operator in one line."""


class OutputClosed(PendantError):
    """Standard output takes no more lines (closed, a closed pipe, a full disk)."""

    def __init__(self, error=None):
        why = "" if error is None or isinstance(error, BrokenPipeError) else " (%s)" % (error.strerror or error)
        super().__init__("standard output closed" + why)


def print_line(out, text):
    try:
        out.write(text + "\n")
        out.flush()
    except OSError as e:
        raise OutputClosed(e)


def frame(code, data):
    """One 'N' 'f' frame: head, big-endian length and code, data, CRC-32 of all but the head."""
    body = struct.pack(">HH", len(data), code) + data
    return HEAD + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def payload(obj):
    return (json.dumps(obj, separators=(",", ":"), ensure_ascii=False) + "\n").encode("utf-8")


class Link:
    def __init__(self, host, port, timeout, out, raw=False):
        self.host, self.port, self.timeout, self.out = host, port, timeout, out
        # The file channel: frames keep their bytes, are not printed and need no keep-alive.
        self.raw = raw
        self.sock = None
        self.buf = b""
        self.frames = []  # (code, data) in arrival order
        self.last_send = time.monotonic()

    def connect(self, within):
        # Right after a pendant has left, the controller listens again only after a moment.
        end = time.monotonic() + within
        while True:
            try:
                self.sock = socket.create_connection((self.host, self.port), timeout=max(0.1, end - time.monotonic()))
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                self.sock.settimeout(self.timeout)
                return
            except ConnectionRefusedError:
                if time.monotonic() >= end:
                    raise PendantError("connection refused by %s:%d (is robotd running?)" % (self.host, self.port))
                time.sleep(0.2)
            except (socket.timeout, TimeoutError):
                raise PendantError("no connection to %s:%d within %.1f s" % (self.host, self.port, within))
            except OSError as e:
                raise PendantError("cannot connect to %s:%d: %s" % (self.host, self.port, e.strerror or e))
            except ValueError:
                # Not even looked up: bytes that are no text, a NUL.
                raise PendantError("cannot connect to %r: not a host name" % self.host)

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    def send(self, code, obj=None):
        data = b"" if obj is None else (obj if isinstance(obj, bytes) else payload(obj))
        try:
            self.sock.sendall(frame(code, data))
            self.last_send = time.monotonic()
        except (ConnectionResetError, BrokenPipeError):
            raise PendantError("connection closed by the controller")
        except OSError as e:
            raise PendantError("sending 0x%04x failed: %s" % (code, e.strerror or e))

    def _take_frame(self):
        """The next complete frame of the buffer, or None; a malformed one raises."""
        if len(self.buf) < 6:
            return None
        if self.buf[:2] != HEAD:
            raise PendantError("malformed reply: bad frame head %s" % self.buf[:2].hex())
        length, code = struct.unpack(">HH", self.buf[2:6])
        if len(self.buf) < length + 10:
            return None
        body, crc = self.buf[2 : 6 + length], struct.unpack(">I", self.buf[6 + length : 10 + length])[0]
        self.buf = self.buf[10 + length :]
        if zlib.crc32(body) & 0xFFFFFFFF != crc:
            raise PendantError("malformed reply: CRC mismatch in frame 0x%04x" % code)
        raw = body[4:]
        data = None
        if self.raw:
            return code, raw
        if raw.strip():
            try:
                data = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                raise PendantError("malformed reply: frame 0x%04x carries no JSON" % code)
        return code, data

    def poll(self, until):
        """Reads and prints frames until the monotonic time `until`; returns those read."""
        got = []
        while True:
            f = self._take_frame()
            if f is not None:
                got.append(f)
                self.frames.append(f)
                if not self.raw:
                    print_line(self.out, json.dumps({"code": "0x%04x" % f[0], "data": f[1]}, ensure_ascii=False))
                continue
            now = time.monotonic()
            if not self.raw and now - self.last_send >= KEEP_ALIVE_S:
                self.send(0x2102)
            left = until - now
            if left <= 0:
                return got
            ready, _, _ = select.select([self.sock], [], [], min(left, KEEP_ALIVE_S))
            if not ready:
                continue
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                raise PendantError("connection closed by the controller")
            except OSError as e:
                raise PendantError("connection lost: %s" % (e.strerror or e))
            if not chunk:
                raise PendantError("connection closed by the controller")
            self.buf += chunk

    def wait(self, what, accept, request=None):
        """Reads until a frame that accept(code, data) takes; refusal or time-out raise."""
        end = time.monotonic() + self.timeout
        while time.monotonic() < end:
            for code, data in self.poll(min(end, time.monotonic() + 0.1)):
                if accept(code, data):
                    return data
                if request is not None and refused(code, data, request):
                    raise PendantError("the controller refused 0x%04x: %s" % (request, data.get("data", "")))
        raise PendantError("no %s within %.1f s" % (what, self.timeout))

    def ask(self, code, obj, reply, what, accept=lambda data: True):
        self.send(code, obj)
        return self.wait(what, lambda c, d: c == reply and isinstance(d, dict) and accept(d), request=code)


def refused(code, data, request):
    """Whether a frame is the controller's refusal (format, parameter, unknown) of request."""
    return (
        code == MSG_ERROR
        and isinstance(data, dict)
        and data.get("code") == MSG_COMMAND_REFUSED
        and (data.get("param") or [None])[0] == request
    )


def of_robot(d):
    return d.get("robot") == 1


def current_mode(link):
    return link.ask(0x2102, None, MODE_STATE, "operating mode").get("mode")


def act_status(link, _args):
    link.ask(0x2002, {"robot": 1}, SERVO_STATE, "servo state", of_robot)
    current_mode(link)
    link.ask(0x2602, {"robot": 1}, 0x2603, "speed", of_robot)


def act_mode(name):
    def run(link, _args):
        mode = MODES[name]
        link.ask(0x2101, {"mode": mode}, MODE_STATE, "mode change", lambda d: d.get("mode") == mode)

    return run


def servo_status(status):
    return lambda d: of_robot(d) and d.get("status") == status


def act_servo_on(link, _args):
    if current_mode(link) == MODES["teach"]:
        link.ask(0x2001, {"robot": 1, "status": 1}, SERVO_STATE, "servo ready", servo_status(1))
        link.ask(0x2301, {"deadman": 1}, SERVO_STATE, "servo on", servo_status(3))
    else:
        link.ask(0x2001, {"robot": 1, "status": 1}, SERVO_STATE, "servo ready", lambda d: of_robot(d) and d.get("status", 0) >= 1)


def act_servo_off(link, _args):
    status = link.ask(0x2002, {"robot": 1}, SERVO_STATE, "servo state", of_robot).get("status")
    # An off servo sends no new state: waiting for one would take the whole time-out.
    if status == 0:
        return
    # Only a held deadman is released: a ready servo answers the release with no new state.
    if status != 1 and current_mode(link) == MODES["teach"]:
        link.ask(0x2301, {"deadman": 0}, SERVO_STATE, "deadman release", servo_status(1))
    link.ask(0x2001, {"robot": 1, "status": 0}, SERVO_STATE, "servo off", servo_status(0))


def act_jog(link, args):
    axis, seconds = args
    direction = 1 if axis > 0 else -1
    axis = abs(axis)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        link.send(0x2901, {"axis": axis, "direction": direction})
        link.poll(min(end, time.monotonic() + JOG_REPEAT_S))
    link.send(0x2902, {"axis": axis})
    link.poll(time.monotonic() + 0.5)


def act_pos(link, _args):
    link.ask(0x2A02, {"robot": 1, "coord": 0}, 0x2A03, "position")


def act_start(link, args):
    mark = len(link.frames)
    link.send(0x2501, {"robot": 1, "jobname": args[0], "suffixname": ".JBR", "line": 1, "index": 1})
    # The run status goes to running (2), or the controller says why not.
    link.wait(
        "job start",
        lambda c, d: (c == 0x3D03 and isinstance(d, dict) and of_robot(d) and d.get("status") == 2) or c == MSG_ERROR,
        request=0x2501,
    )
    errors = [d for c, d in link.frames[mark:] if c == MSG_ERROR]
    if errors:
        raise PendantError("job %s did not start: %s" % (args[0], errors[-1].get("data", "")))


def act_stop(link, _args):
    link.send(0x2401, {"robot": 1, "type": 2})
    link.poll(time.monotonic() + 1.0)


def act_watch(link, args):
    link.poll(time.monotonic() + args[0])


def act_raw(link, args):
    code, data = args
    mark = len(link.frames)
    link.send(code, data)
    link.poll(time.monotonic() + min(link.timeout, 1.0))
    for c, d in link.frames[mark:]:
        if refused(c, d, code):
            raise PendantError("the controller refused 0x%04x: %s" % (code, d.get("data", "")))


# --- Job editor ---


class Editor:
    """What this client has taught: the job, the line after which the next one goes, and the
    points the job holds."""

    job = None
    line = 0
    points = set()


def now_text():
    return time.strftime("%Y.%m.%d %H:%M:%S")


def edit(link, code, obj, what):
    """Sends an editor request and waits until the controller has handled it; an operator
    error meanwhile (a refusal, a job not open, a failed save) raises."""
    mark = len(link.frames)
    link.send(code, obj)
    link.send(MARK_REQUEST, None)
    link.wait(what, lambda c, d: c == MARK_REPLY)
    for c, d in link.frames[mark:]:
        if c in (MSG_ERROR, MSG_WARNING) and isinstance(d, dict):
            if refused(MSG_ERROR, d, code) or d.get("code") in (MSG_JOB_SAVE_FAILED, MSG_JOB_NOT_OPEN):
                raise PendantError("%s failed: %s (message 0x%04x)" % (what, d.get("data", ""), d.get("code", 0)))


def point_key(n):
    """The key of point P<n>: the letter in the upper bytes, the number in the lower ones."""
    return (ord("P") << 16) | n


def job_list(link):
    """Robot 1's job folder and the names of its job files, as the controller lists them."""
    mark = len(link.frames)
    link.send(JOB_LIST, None)
    link.wait("job list", lambda c, d: c == JOB_LIST_END, request=JOB_LIST)
    folder, names = "", set()
    for c, d in link.frames[mark:]:
        if c == JOB_LIST_HEAD and isinstance(d, dict):
            paths = d.get("absolutepath") or [""]
            folder = paths[0] if isinstance(paths, list) and isinstance(paths[0], str) else ""
        elif c == JOB_LIST_PART and isinstance(d, dict) and of_robot(d):
            for entry in d.get("jobfilelist") or []:
                if isinstance(entry, dict) and isinstance(entry.get("name"), str):
                    names.add(entry["name"])
    return folder, names


def check_job_name(name):
    """Refuses a name that the controller's job list would leave out or no file can have: this
    client could not tell the job from a new one, and new or replace would empty it."""
    size = len(name.encode("utf-8"))
    if size > JOB_NAME_MAX_BYTES:
        raise PendantError("job name too long: %d bytes, at most %d" % (size, JOB_NAME_MAX_BYTES))
    if not name:
        raise PendantError("job name is empty")
    if name[0] in "0123456789.":
        raise PendantError(
            "job name %s begins with %r: the controller does not list such a job, so it cannot be told from a new one"
            % (name, name[0])
        )


def create_job(link, name):
    edit(link, 0x3113, {"robot": 1, "time": now_text(), "suffixname": ".JBR", "jobName": name}, "creating job " + name)
    Editor.job, Editor.line, Editor.points = name, 0, set()


def act_new(link, args):
    name = args[0]
    # The controller replaces a job of the name: what was taught there would be lost.
    if name + JOB_SUFFIX in job_list(link)[1]:
        raise PendantError("job %s exists: open %s changes it, replace %s empties it" % (name, name, name))
    create_job(link, name)


def act_replace(link, args):
    create_job(link, args[0])


def next_file_frame(files, codes, what):
    """The next frame of the file channel with one of codes, in arrival order: (code, bytes)."""
    end = time.monotonic() + files.timeout
    while True:
        # One read may bring several frames: each is taken in turn.
        while files.taken < len(files.frames):
            code, data = files.frames[files.taken]
            files.taken += 1
            if code in codes:
                return code, data
        if time.monotonic() >= end:
            raise PendantError("no %s within %.1f s" % (what, files.timeout))
        files.poll(min(end, time.monotonic() + 0.1))


def download(link, path):
    """The bytes of a file of the controller's tree, pulled packet by packet on the file channel."""
    files = Link(link.host, link.file_port, link.timeout, None, raw=True)
    files.taken = 0
    try:
        files.connect(link.timeout)
        files.send(DOWNLOAD, {"name": path})
        try:
            answer = json.loads(next_file_frame(files, (DOWNLOAD_ANSWER,), "download answer")[1].decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise PendantError("malformed reply: frame 0x%04x carries no JSON" % DOWNLOAD_ANSWER)
        if not isinstance(answer, dict) or answer.get("answer") != "yes":
            told = answer.get("answer") if isinstance(answer, dict) else answer
            raise PendantError("cannot read %s: the controller answers %s" % (path, told))
        data, expected = b"", 1
        files.send(NEXT_PACKET, None)
        while True:
            code, got = next_file_frame(files, (PACKET, DOWNLOAD_END), "file data")
            if code == DOWNLOAD_END:
                break
            # A packet is sent again until the next is asked for: a repeat is dropped.
            if len(got) >= 2 and struct.unpack(">H", got[:2])[0] == expected % 65536:
                data += got[2:]
                expected += 1
                files.send(NEXT_PACKET, None)
        files.send(DOWNLOAD_RESULT, {"finish": True})
        return data
    finally:
        files.close()


def act_open(link, args):
    name = args[0]
    folder, names = job_list(link)
    if name + JOB_SUFFIX not in names:
        raise PendantError("no job %s on robot 1" % name)
    edit(link, 0x3114, {"robot": 1, "suffixname": ".JBR", "jobName": name}, "opening job " + name)
    # The editor says nothing of what the job holds: the file does.
    try:
        lines = download(link, folder + name + ".JBR").decode("utf-8").splitlines()
    except UnicodeDecodeError:
        raise PendantError("job %s is no text" % name)
    words = [line.strip() for line in lines]
    if "NOP" not in words or "END" not in words:
        raise PendantError("job %s has no NOP and END lines" % name)
    first, last = words.index("NOP"), len(words) - 1 - words[::-1].index("END")
    points = set()
    for w in words[:first]:
        head = w.split("=", 1)[0].strip()
        if len(head) == 4 and head[0] == "P" and head[1:].isdigit():
            points.add(int(head[1:]))
    Editor.job, Editor.line, Editor.points = name, max(last - first - 1, 0), points


def act_point(link, args):
    n = args[0]
    joints = link.ask(0x2A02, {"robot": 1, "coord": 0}, 0x2A03, "position").get("pos", [])
    values = [0] * 7 + [float(v) for v in joints[:7]]
    values += [0] * (14 - len(values))
    pos = {"key": point_key(n), "ctype": ord("P"), "data": values}
    # A new point is added, one the job holds already is changed.
    edit(link, 0x3125, {"robot": 1, "time": now_text(), "robotpos": pos}, "changing P%03d" % n)
    edit(link, 0x3124, {"robot": 1, "time": now_text(), "robotpos": pos}, "recording P%03d" % n)
    Editor.points.add(n)


def insert_move(link, kind, unit, n, speed):
    if Editor.job is None:
        raise PendantError("no job to add to: start with new JOB or open JOB")
    # The move would take the zero pose that the job's record of an unknown point holds.
    if n not in Editor.points:
        raise PendantError("P%03d is not recorded in job %s: record it with point %d first" % (n, Editor.job, n))
    cmd = {
        "type": kind,
        "velocity": speed,
        "vUnit": unit,
        "acc": 50,
        "dec": 50,
        "pl": 0,
        "positionId": point_key(n),
        # The point the job holds; these values do not replace it.
        "RobotPos": {"key": point_key(n), "ctype": ord("P"), "data": [0] * 14},
    }
    edit(link, 0x3121, {"robot": 1, "pos": Editor.line + 1, "time": now_text(), "cmd": cmd}, "adding a line")
    Editor.line += 1


def act_movj(link, args):
    insert_move(link, 1, 2, args[0], args[1] if len(args) > 1 else 20)


def act_movl(link, args):
    insert_move(link, 2, 1, args[0], args[1] if len(args) > 1 else 100)


def act_save(link, _args):
    # The variable edit without a variable changes nothing and writes the open job.
    edit(link, 0x3127, {"robot": 1, "time": now_text(), "varType": 0, "varName": "", "varValue": 0}, "saving")


def positive(text):
    """Seconds: a finite number above 0, at most SECONDS_MAX."""
    v = float(text)
    if not (math.isfinite(v) and 0 < v <= SECONDS_MAX):
        raise ValueError(text)
    return v


def text_arg(text):
    """A name sent as UTF-8 text: bytes of another encoding on the command line are none."""
    text.encode("utf-8")
    return text


def code_arg(text):
    """A command code: the frame carries it in 16 bits."""
    v = int(text, 0)
    if not 0 <= v <= 0xFFFF:
        raise ValueError(text)
    return v


def json_arg(text):
    """A payload: JSON text, or nothing for an empty one; the frame's length field has 16 bits."""
    obj = json.loads(text) if text.strip() else None
    if obj is not None and len(payload(obj)) > 0xFFFF:
        raise ValueError(text)
    return obj


def port_arg(text):
    v = int(text)
    if not 1 <= v <= 65535:
        raise argparse.ArgumentTypeError("not a port (1 to 65535): %s" % text)
    return v


def seconds_opt(text):
    try:
        return positive(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a time in seconds (above 0, at most %g): %s" % (SECONDS_MAX, text))


def point_arg(text):
    v = int(text)
    if not 1 <= v <= 999:
        raise ValueError(text)
    return v


def speed_arg(text):
    v = float(text)
    if not 0 < v <= 10000:
        raise ValueError(text)
    return v


def axis_arg(text):
    v = int(text)
    if v == 0 or abs(v) > 6:
        raise ValueError(text)
    return v


# name: (function, argument converters)
ACTIONS = {
    "status": (act_status, []),
    "teach": (act_mode("teach"), []),
    "run": (act_mode("run"), []),
    "servo-on": (act_servo_on, []),
    "servo-off": (act_servo_off, []),
    "jog": (act_jog, [axis_arg, positive]),
    "pos": (act_pos, []),
    "start": (act_start, [text_arg]),
    "stop": (act_stop, []),
    "watch": (act_watch, [positive]),
    "raw": (act_raw, [code_arg, json_arg]),
    "new": (act_new, [text_arg]),
    "replace": (act_replace, [text_arg]),
    "open": (act_open, [text_arg]),
    "point": (act_point, [point_arg]),
    "movj": (act_movj, [point_arg], [speed_arg]),
    "movl": (act_movl, [point_arg], [speed_arg]),
    "save": (act_save, []),
}


def parse_actions(words):
    """[(name, function, converted arguments)] from the command line's action words."""
    steps = []
    i = 0
    while i < len(words):
        name = words[i]
        if name not in ACTIONS:
            raise ValueError("unknown action %r" % name)
        fn, kinds = ACTIONS[name][:2]
        optional = ACTIONS[name][2] if len(ACTIONS[name]) > 2 else []
        raw = words[i + 1 : i + 1 + len(kinds)]
        if len(raw) < len(kinds):
            raise ValueError("%s needs %d argument(s)" % (name, len(kinds)))
        # An optional argument is a number where an action name would stand.
        for _kind in optional:
            at = i + 1 + len(raw)
            if at < len(words) and words[at] not in ACTIONS:
                raw.append(words[at])
        try:
            steps.append((name, fn, [k(w) for k, w in zip(kinds + optional, raw)]))
        except ValueError:
            raise ValueError("bad argument for %s: %s" % (name, " ".join(raw)))
        i += 1 + len(raw)
    if not steps:
        raise ValueError("no action given")
    return steps


def default_port():
    """The port a daemon started from this environment listens on (as robotd reads it)."""
    text = os.environ.get("ROBOTD_COMMAND_PORT", "")
    if text.isdigit() and 1 <= int(text) <= 65535:
        return int(text)
    return 6000


def default_file_port():
    text = os.environ.get("ROBOTD_FILE_PORT", "")
    if text.isdigit() and 1 <= int(text) <= 65535:
        return int(text)
    return 5000


class Parser(argparse.ArgumentParser):
    def error(self, message):
        """A bad command line: one line, status 2."""
        sys.stderr.write("pendant.py: %s (pendant.py -h lists the actions)\n" % message)
        sys.exit(2)


def main(argv=None):
    ap = Parser(prog="pendant.py", description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=port_arg, default=default_port(), help="default: $ROBOTD_COMMAND_PORT, else 6000")
    ap.add_argument(
        "--file-port",
        type=port_arg,
        default=default_file_port(),
        help="file channel; default: $ROBOTD_FILE_PORT, else 5000",
    )
    ap.add_argument("--timeout", type=seconds_opt, default=10.0, help="seconds to wait for a reply (default 10)")
    ap.add_argument("--connect-timeout", type=seconds_opt, default=10.0, help="seconds to retry the connection")
    ap.add_argument("action", nargs="+", help="actions and their arguments, run in order")
    opts = ap.parse_args(argv)
    try:
        steps = parse_actions(opts.action)
    except ValueError as e:
        ap.error(str(e))

    link = Link(opts.host, opts.port, opts.timeout, sys.stdout)
    link.file_port = opts.file_port
    try:
        # Nothing is asked of the controller that the client could not print or would refuse.
        if sys.stdout is None:
            raise OutputClosed()
        for name, _fn, args in steps:
            if name in ("new", "replace", "open"):
                check_job_name(args[0])
        link.connect(opts.connect_timeout)
        for _name, fn, args in steps:
            fn(link, args)
    except OutputClosed as e:
        # Nothing more can be printed there; the output must not flush into it again at exit.
        if sys.stdout is not None:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.stderr.write("pendant.py: %s\n" % e)
        return 1
    except PendantError as e:
        sys.stderr.write("pendant.py: %s\n" % e)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        link.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
