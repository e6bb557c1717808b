#!/usr/bin/env python3
"""A network printer's raw port, for the tests: takes connections on
127.0.0.1:PORT one after another and keeps what each brings in PREFIX-N.prn,
N counting from 1. Ends after SECONDS without a connection.

  printer_listener.py PORT PREFIX SECONDS
"""
import socket
import sys

port, prefix, quiet = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(8)
server.settimeout(quiet)
count = 0
try:
    while True:
        connection, _ = server.accept()
        count += 1
        with open(f"{prefix}-{count}.prn", "wb") as job:
            while True:
                data = connection.recv(1 << 16)
                if not data:
                    break
                job.write(data)
        connection.close()
except socket.timeout:
    pass
