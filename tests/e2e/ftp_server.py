#!/usr/bin/python3
"""An FTP server on 127.0.0.1 for the notifier's tests, on pyftpdlib: it serves one folder, anonymously or
to a named user only, logs each connection and command, and can keep silent after a RETR. It writes its
port to a file and stops by itself after a while."""
import argparse
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--no-anonymous", action="store_true")
parser.add_argument("--silent-retr", action="store_true")
parser.add_argument("--lifetime", type=float, default=120.0)
args = parser.parse_args()


def log(line):
    with open(args.log, "a") as out:
        out.write(line + "\n")


class Handler(FTPHandler):
    def on_connect(self):
        log("connect")

    def pre_process_command(self, line, cmd, arg):
        log(line)
        if cmd == "RETR" and args.silent_retr:
            return  # never answered: the client waits for a reply that does not come
        super().pre_process_command(line, cmd, arg)


authorizer = DummyAuthorizer()
if args.no_anonymous:
    authorizer.add_user("ann", "secret", args.root, perm="elr")
else:
    authorizer.add_anonymous(args.root)
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0.1  # a refusal at once, not after the usual pause
server = FTPServer(("127.0.0.1", 0), Handler)
with open(args.port_file + ".part", "w") as out:
    out.write(str(server.socket.getsockname()[1]))
os.replace(args.port_file + ".part", args.port_file)
end = time.time() + args.lifetime
while time.time() < end:
    server.serve_forever(timeout=0.2, blocking=False, handle_exit=False)
server.close_all()
