"""The scripted device peer through a small client of each kind: canned replies in script
order, and each fault switch as the client meets it (a read that times out, a CRC error
counted, a reconnect after a disconnect). Loopback and a socat pty pair only."""

import os
import select
import shutil
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import device_peer as dp  # noqa: E402

READ_TIMEOUT_S = 0.5
REQUEST = bytes.fromhex("010300000001")
REPLY = bytes.fromhex("0103020007")


class RtuClient:
    """A Modbus RTU master as the controller's serial boards are: a reply is what arrives
    until a pause, checked by its CRC."""

    def __init__(self, send, recv_ready, recv):
        self._send, self._ready, self._recv = send, recv_ready, recv
        self.crc_errors = 0
        self.timeouts = 0

    def transact(self, payload):
        self._send(dp.ModbusRtuFraming().encode(payload))
        frame = b""
        end = time.monotonic() + READ_TIMEOUT_S
        while time.monotonic() < end:
            if self._ready(0.05):
                chunk = self._recv()
                if not chunk:
                    return None
                frame += chunk
            elif frame:
                break
        if not frame:
            self.timeouts += 1
            return None
        if not dp.ModbusRtuFraming.check(frame):
            self.crc_errors += 1
            return None
        return frame[:-2]


class TcpRtuClient(RtuClient):
    def __init__(self, address):
        self._address = address
        self.reconnects = 0
        self._sock = None
        self.connect()
        super().__init__(self._sendall, self._readable, self._recv_some)

    def connect(self):
        if self._sock is not None:
            self._sock.close()
            self.reconnects += 1
        self._sock = socket.create_connection(self._address, timeout=5)

    def _sendall(self, data):
        self._sock.sendall(data)

    def _readable(self, t):
        return bool(select.select([self._sock], [], [], t)[0])

    def _recv_some(self):
        try:
            return self._sock.recv(4096)
        except OSError:
            return b""

    def close(self):
        self._sock.close()


class ModbusOverTcp(unittest.TestCase):
    def test_script_order_and_every_fault_switch_reach_the_client(self):
        # One step per fault, each between two good exchanges.
        steps = [dp.Step(REQUEST, REPLY)]
        for fault in dp.FAULTS:
            steps += [dp.Step(REQUEST, REPLY, fault=fault), dp.Step(REQUEST, REPLY)]
        with dp.DevicePeer(dp.TcpServer(), dp.ModbusRtuFraming(), steps) as peer:
            client = TcpRtuClient(peer.address())
            self.assertEqual(client.transact(REQUEST), REPLY)
            for fault in dp.FAULTS:
                with self.subTest(fault=fault):
                    before = (client.timeouts, client.crc_errors)
                    got = client.transact(REQUEST)
                    self.assertIsNone(got)
                    if fault in (dp.SILENCE, dp.HALF):
                        # Half a frame: the pause ends it and its CRC cannot hold.
                        expected = (before[0] + 1, before[1]) if fault == dp.SILENCE else (before[0], before[1] + 1)
                        self.assertEqual((client.timeouts, client.crc_errors), expected)
                    elif fault in (dp.GARBAGE, dp.BAD_CRC):
                        self.assertEqual((client.timeouts, client.crc_errors), (before[0], before[1] + 1))
                    else:
                        client.connect()
                    self.assertEqual(client.transact(REQUEST), REPLY)
            client.close()
            self.assertEqual(client.reconnects, 1)
            self.assertEqual(peer.disconnects, 1)
            self.assertEqual(peer.errors, [])
            self.assertEqual(len(peer.received), 1 + 2 * len(dp.FAULTS))

    def test_a_request_off_the_script_and_a_spoilt_request_are_recorded(self):
        with dp.DevicePeer(dp.TcpServer(), dp.ModbusRtuFraming(), [dp.Step(REQUEST, REPLY)]) as peer:
            client = TcpRtuClient(peer.address())
            client._sendall(dp.ModbusRtuFraming().spoil(dp.ModbusRtuFraming().encode(REQUEST)))
            deadline = time.monotonic() + 5
            while peer.bad_frames == 0 and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(peer.bad_frames, 1)
            self.assertEqual(client.transact(bytes.fromhex("010300100001")), REPLY)
            self.assertEqual(client.transact(REQUEST), None)
            client.close()
            self.assertEqual(len(peer.errors), 2, peer.errors)

    def test_crc16_of_a_known_frame(self):
        self.assertEqual(dp.crc16_modbus(bytes.fromhex("010300000001")), 0x0A84)


class LengthPrefixedPeerAsClient(unittest.TestCase):
    """The peer connects to the side under test (here a listening socket of the test) and
    connects again after it dropped the link itself."""

    def test_replies_and_reconnects_after_a_disconnect(self):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(2)
        server.settimeout(5)
        framing = dp.LengthPrefixFraming(size=2)
        steps = [dp.Step(b"ping", b"pong"), dp.Step(b"ping", b"pong", fault=dp.DISCONNECT), dp.Step(b"ping", b"pong")]
        transport = dp.TcpClient("127.0.0.1", server.getsockname()[1])
        with dp.DevicePeer(transport, framing, steps) as peer:
            conn, _ = server.accept()
            conn.settimeout(5)
            conn.sendall(framing.encode(b"ping"))
            self.assertEqual(conn.recv(64), framing.encode(b"pong"))
            conn.sendall(framing.encode(b"ping"))
            self.assertEqual(conn.recv(64), b"")  # the peer dropped the link
            conn.close()
            again, _ = server.accept()
            again.settimeout(5)
            again.sendall(framing.encode(b"ping"))
            self.assertEqual(again.recv(64), framing.encode(b"pong"))
            again.close()
            self.assertEqual(transport.connects, 2)
            self.assertEqual(peer.errors, [])
        server.close()

    def test_a_half_frame_leaves_the_reader_waiting(self):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(5)
        framing = dp.LengthPrefixFraming(size=2)
        with dp.DevicePeer(dp.TcpClient("127.0.0.1", server.getsockname()[1]), framing,
                           [dp.Step(b"get", b"0123456789", fault=dp.HALF)]):
            conn, _ = server.accept()
            conn.sendall(framing.encode(b"get"))
            reader = dp.LengthPrefixFraming(size=2)
            got, end = [], time.monotonic() + READ_TIMEOUT_S
            conn.settimeout(0.05)
            while not got and time.monotonic() < end:
                try:
                    got, _ = reader.feed(conn.recv(64))
                except socket.timeout:
                    pass
            self.assertEqual(got, [])
            self.assertGreater(reader.pending(), 0)
            conn.close()
        server.close()


@unittest.skipIf(shutil.which("socat") is None, "socat is not installed")
class TerminatedLinesOnAPtyPair(unittest.TestCase):
    def test_canned_lines_garbage_and_silence(self):
        pair = dp.PtyPair()
        framing = dp.TerminatorFraming(b"\r\n")
        steps = [dp.Step(b"READ?", b"42"), dp.Step(b"READ?", b"43", fault=dp.GARBAGE),
                 dp.Step(b"READ?", b"44", fault=dp.SILENCE), dp.Step(b"READ?", b"45")]
        with dp.DevicePeer(pair, framing, steps) as peer:
            fd = os.open(pair.device_path, os.O_RDWR | os.O_NOCTTY)

            def ask():
                # What arrives until the first terminator, or until the read times out.
                os.write(fd, b"READ?\r\n")
                data, end = b"", time.monotonic() + READ_TIMEOUT_S
                while b"\r\n" not in data and time.monotonic() < end:
                    if select.select([fd], [], [], 0.05)[0]:
                        data += os.read(fd, 256)
                return data

            self.assertEqual(ask(), b"42\r\n")
            garbage = ask()
            self.assertNotEqual(garbage, b"43\r\n")
            self.assertEqual(ask(), b"")  # the read times out
            # Garbage without a terminator may still sit in the line: the good reply ends it.
            self.assertTrue(ask().endswith(b"45\r\n"))
            os.close(fd)
            self.assertEqual(peer.errors, [])
            self.assertEqual(len(peer.received), 4)


class FixedSizeFramesSplitAndJoined(unittest.TestCase):
    """Fixed-size frames without a delimiter: a request written in parts or two at once is cut
    into whole frames, and the split server's reply reaches the client in two parts."""

    def test_split_and_joined_frames_give_whole_requests(self):
        server = dp.SplitSendTcpServer(pause_s=0.2)
        with dp.DevicePeer(server, dp.FixedSizeFraming(8), responder=lambda r: r[::-1]) as peer:
            conn = socket.create_connection(server.address(), timeout=5)
            conn.sendall(b"abc")
            time.sleep(0.05)
            conn.sendall(b"defgh")
            self.assertEqual(conn.recv(64), b"hgfe")  # the first half, the rest after the pause
            self.assertEqual(conn.recv(64), b"dcba")
            conn.sendall(b"12345678" + b"ABCDEFGH")
            got = b""
            while len(got) < 16:
                got += conn.recv(64)
            self.assertEqual(got, b"87654321HGFEDCBA")
            self.assertEqual(peer.received, [b"abcdefgh", b"12345678", b"ABCDEFGH"])
            self.assertEqual(peer.framing.pending(), 0)
            conn.close()

if __name__ == "__main__":
    unittest.main()
