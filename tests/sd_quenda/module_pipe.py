"""sd_quenda driven on its pipes, as speech-dispatcher drives it: requests
written to its standard input, its replies, events and audio blocks read
back from its standard output, each block's samples unescaped."""

import array
import os
import queue
import subprocess
import tempfile
import threading

BINARY = os.environ.get("SD_QUENDA", "")
VOICES = os.environ.get("QUENDA_VOICES", "")


def unescape(data):
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x7D:
            i += 1
            out.append(data[i] ^ 0x20)
        else:
            out.append(b)
        i += 1
    return bytes(out)


class Reply:
    """One reply or event: its code and lines; an audio block's samples."""

    def __init__(self, lines):
        self.lines = lines
        self.code = lines[-1][:3].decode("ascii", "replace")
        self.samples = None
        if self.code == "705":
            head = {}
            for line in lines[:-1]:
                if line.startswith(b"705-AUDIO\0"):
                    self.samples = array.array("h")
                    self.samples.frombytes(unescape(line[len(b"705-AUDIO\0"):]))
                else:
                    k, _, v = line[4:].partition(b"=")
                    head[k.decode()] = int(v)
            self.head = head

    def text(self):
        return [l.decode("utf-8", "replace") for l in self.lines]

    def __repr__(self):
        return "<%s %s>" % (self.code, self.text()[-1][:40] if self.code != "705" else len(self.samples))


class Module:
    def __init__(self, conf_extra="", voices=None):
        self.conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.conf.write('QuendaVoiceFolder "%s"\n%s' % (voices or VOICES, conf_extra))
        self.conf.close()
        self.proc = subprocess.Popen([BINARY, self.conf.name], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.replies = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.errors = []
        self.err_reader = threading.Thread(target=self._read_errors, daemon=True)
        self.err_reader.start()

    def _read(self):
        pending = []
        rest = b""
        out = self.proc.stdout
        while True:
            chunk = os.read(out.fileno(), 1 << 16)
            if not chunk:
                break
            rest += chunk
            *lines, rest = rest.split(b"\n")
            for line in lines:
                pending.append(line)
                if len(line) < 4 or line[3:4] == b" ":
                    self.replies.put(Reply(pending))
                    pending = []
        self.replies.put(None)

    def _read_errors(self):
        for line in self.proc.stderr:
            self.errors.append(line)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def next(self, timeout=30):
        r = self.replies.get(timeout=timeout)
        if r is None:
            raise EOFError("sd_quenda closed its output")
        return r

    def until(self, codes, timeout=30):
        """Replies up to and including the first whose code is in codes."""
        got = []
        while True:
            r = self.next(timeout)
            got.append(r)
            if r.code in codes:
                return got

    def init(self):
        self.send("INIT\n")
        r = self.next()
        assert r.code == "299", r.text()
        self.send("AUDIO\naudio_output_method=server\n.\n")
        assert [self.next().code, self.next().code] == ["207", "203"]

    def speak(self, text, command="SPEAK"):
        """Sends a message; returns every reply up to its last event."""
        self.send("%s\n%s\n.\n" % (command, text))
        first = self.next()
        assert first.code == "202", first.text()
        second = self.next()
        if second.code != "200":
            return [first, second]
        return [first, second] + self.until(("702", "703", "704"))

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        if self.proc.poll() is None and not self.proc.stdin.closed:
            try:
                self.send("QUIT\n")
                self.proc.wait(timeout=10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        os.unlink(self.conf.name)
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        self.reader.join(timeout=10)
        self.err_reader.join(timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()


def samples_of(replies):
    a = array.array("h")
    for r in replies:
        if r.code == "705":
            a.extend(r.samples)
    return a
