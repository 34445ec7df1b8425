"""A private speech-dispatcher with Quenda's module only, and a PulseAudio
null sink whose monitor the test records: what the listener would hear.

Everything it starts runs in a scratch folder of its own, on a Unix socket
there, and is stopped by close() (each process by its pid)."""

import array
import os
import shutil
import signal
import subprocess
import tempfile
import time

RATE = 16000


def have_tools():
    return all(shutil.which(t) for t in ("speech-dispatcher", "pulseaudio", "parec", "pactl"))


class Dispatcher:
    def __init__(self, module, voices, extra_conf=""):
        self.dir = tempfile.mkdtemp(prefix="sdq-")
        self.env = dict(os.environ)
        run = os.path.join(self.dir, "run")
        os.makedirs(run, mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = run
        self.env["HOME"] = self.dir
        self.env.pop("PULSE_SERVER", None)
        self.procs = []
        self.pulse_started = False
        conf = os.path.join(self.dir, "conf")
        os.makedirs(os.path.join(conf, "modules"))
        self.logs = os.path.join(self.dir, "logs")
        os.makedirs(self.logs)
        self.sock = os.path.join(self.dir, "sock")
        with open(os.path.join(conf, "modules", "quenda.conf"), "w") as f:
            f.write('QuendaVoiceFolder "%s"\n%s' % (voices, extra_conf))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(
                'CommunicationMethod "unix_socket"\n'
                'SocketPath "%s"\n'
                "Timeout 0\n"
                'LogDir "%s"\n'
                "LogLevel 4\n"
                'AudioOutputMethod "pulse"\n'
                'AddModule "quenda" "%s" "quenda.conf"\n'
                "DefaultModule quenda\n"
                'DefaultLanguage "en"\n'
                "DefaultVolume 100\n" % (self.sock, self.logs, module)
            )
        try:
            self._start(conf)
        except Exception:
            self.close()
            raise

    def _start(self, conf):
        subprocess.run(
            ["pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "--system=false", "-n",
             "--load=module-null-sink sink_name=cap rate=%d channels=1" % RATE,
             "--load=module-native-protocol-unix",
             "--log-target=file:" + os.path.join(self.dir, "pulse.log")],
            env=self.env, check=True, timeout=30)
        self.pulse_started = True
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        self.capture_path = os.path.join(self.dir, "cap.raw")
        self.capture_file = open(self.capture_path, "wb")
        self.parec = subprocess.Popen(
            ["parec", "-d", "cap.monitor", "--format=s16le", "--rate=%d" % RATE, "--channels=1",
             "--latency-msec=20"],
            stdout=self.capture_file, env=self.env)
        self.procs.append(self.parec)
        self.speechd = subprocess.Popen(
            ["speech-dispatcher", "-s", "-C", conf, "-S", self.sock, "-t", "0",
             "-P", os.path.join(self.dir, "pid"), "-L", self.logs],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.speechd)
        for _ in range(200):
            if os.path.exists(self.sock):
                return
            if self.speechd.poll() is not None:
                raise RuntimeError("speech-dispatcher ended at start: " + self.log_tail())
            time.sleep(0.05)
        raise RuntimeError("speech-dispatcher made no socket: " + self.log_tail())

    def log_tail(self, lines=40):
        out = []
        for name in sorted(os.listdir(self.logs)) if os.path.isdir(self.logs) else []:
            with open(os.path.join(self.logs, name), errors="replace") as f:
                out.append("== " + name + "\n" + "".join(f.readlines()[-lines:]))
        return "\n".join(out)

    def captured(self):
        """The samples recorded so far (16-bit mono at RATE)."""
        self.capture_file.flush()
        with open(self.capture_path, "rb") as f:
            data = f.read()
        a = array.array("h")
        a.frombytes(data[: len(data) // 2 * 2])
        return a

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.pulse_started:
            subprocess.run(["pulseaudio", "--kill"], env=self.env, timeout=30)
        if hasattr(self, "capture_file"):
            self.capture_file.close()
        if os.environ.get("QUENDA_KEEP_SPEECHD"):
            print("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
