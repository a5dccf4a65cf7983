# A loopback SMTP sink for the mail tests: every message it receives is written as one JSON file
# (envelope sender, recipients, raw content) into the folder given. It stops on SIGTERM or SIGINT,
# and by itself after the number of seconds given, so a forgotten sink never outlives its test run.
# Port 0 takes a free port; "ready <port>" on stdout says which, once it accepts connections.
#
#   /usr/bin/python3 smtp_sink.py 127.0.0.1 <port> <folder> [<seconds>]
import json
import os
import signal
import sys
import threading

from aiosmtpd.controller import Controller


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%04d.json" % self.count)
        record = {
            "from": envelope.mail_from,
            "to": list(envelope.rcpt_tos),
            "data": envelope.original_content.decode("utf-8", "replace"),
        }
        with open(name + ".tmp", "w") as out:
            json.dump(record, out)
        os.rename(name + ".tmp", name)
        return "250 Message accepted"


class FreePortController(Controller):
    """Learns the port the system gave before it connects to itself to check that it runs."""

    def _trigger_server(self):
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()


def main():
    host, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 900
    os.makedirs(folder, exist_ok=True)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    controller = FreePortController(Saver(folder), hostname=host, port=port)
    controller.start()
    print("ready %d" % controller.port, flush=True)
    timer = threading.Timer(seconds, lambda: os.kill(os.getpid(), signal.SIGTERM))
    timer.daemon = True
    timer.start()
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()


if __name__ == "__main__":
    main()
