"""A stand-in for the Agones SDK server's local REST interface.

Agones runs its SDK server as a sidecar beside each game server; that sidecar cannot run here
(no Kubernetes, no Agones images). This one speaks the same HTTP interface, as Agones' REST
reference gives it, over a GameServer record of its own:

- POST /ready, /allocate, /reserve {"seconds": "N"}, /shutdown move the record's state to
  Ready, Allocated, Reserved (back to Ready after N seconds, unless something else came first)
  and Shutdown; POST /health is taken and changes nothing;
- PUT /metadata/label and /metadata/annotation {"key", "value"} set the record's
  "agones.dev/sdk-KEY"; a label value Kubernetes would refuse gets status 400;
- POST /alpha/player/connect and /alpha/player/disconnect {"playerID"} add and remove an ID
  of status.players, answering {"bool": ...} as the SDK server does;
- GET /gameserver gives the record, GET /watch/gameserver streams it (chunked, one JSON line
  {"result": ...} a change), starting with the record as it is.

Every request is recorded (time, method, path, content type, body). allocate() does what a
GameServerAllocation does to a Ready game server.
"""
import http.server
import json
import re
import threading
import time

LABEL_VALUE = re.compile(r"^(([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9])?$")


class StandIn:
    def __init__(self, port=0, name="game-server-x7k2p", address="203.0.113.7", game_port=7001):
        self.requests = []
        self.changed = threading.Condition()
        self.version = 0
        self.closing = False
        self.record = {
            "object_meta": {"name": name, "namespace": "default", "uid": "1234",
                            "labels": {"agones.dev/fleet": "game-server"}, "annotations": {}},
            "status": {"state": "Scheduled", "address": address,
                       "ports": [{"name": "default", "port": game_port}],
                       "players": {"count": "0", "capacity": "4", "ids": []}},
        }
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self, status, body):
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def note(self, body=None):
                stand_in.requests.append({"time": time.monotonic(), "method": self.command,
                                          "path": self.path, "body": body,
                                          "type": self.headers.get("Content-Type")})

            def do_POST(self):
                self.change()

            def do_PUT(self):
                self.change()

            def change(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("utf-8", "replace")
                self.note(body)
                try:
                    fields = json.loads(body)
                except ValueError:
                    return self.answer(400, {"error": "not JSON"})
                status, answer = stand_in.take(self.command, self.path, fields)
                self.answer(status, answer)

            def do_GET(self):
                self.note()
                if self.path == "/gameserver":
                    return self.answer(200, stand_in.snapshot())
                if self.path != "/watch/gameserver":
                    return self.answer(404, {"error": "Not Found"})
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                seen = -1
                try:
                    while True:
                        with stand_in.changed:
                            stand_in.changed.wait_for(lambda: stand_in.version != seen or stand_in.closing,
                                                      timeout=1)
                            if stand_in.closing:
                                break
                            if stand_in.version == seen:
                                continue
                            seen = stand_in.version
                            line = (json.dumps({"result": stand_in.record}) + "\n").encode()
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(line), line))
                        self.wfile.flush()
                    self.wfile.write(b"0\r\n\r\n")
                except (BrokenPipeError, ConnectionResetError):
                    pass
                self.close_connection = True

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.http.daemon_threads = True
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def snapshot(self):
        with self.changed:
            return json.loads(json.dumps(self.record))

    def set_state(self, state):
        with self.changed:
            self.record["status"]["state"] = state
            self.version += 1
            self.changed.notify_all()

    def allocate(self):
        """What a GameServerAllocation does: a Ready game server becomes Allocated."""
        self.set_state("Allocated")

    def take(self, method, path, fields):
        """The answer to a call that changes the record: (HTTP status, body)."""
        meta, status = self.record["object_meta"], self.record["status"]
        with self.changed:
            if method == "POST" and path in ("/ready", "/allocate", "/shutdown"):
                status["state"] = {"/ready": "Ready", "/allocate": "Allocated", "/shutdown": "Shutdown"}[path]
            elif method == "POST" and path == "/health":
                return 200, {}
            elif method == "POST" and path == "/reserve":
                seconds = int(fields.get("seconds", 0))
                status["state"] = "Reserved"
                if seconds > 0:
                    version = self.version + 1
                    threading.Timer(seconds, self.unreserve, [version]).start()
            elif method == "PUT" and path in ("/metadata/label", "/metadata/annotation"):
                key, value = fields.get("key", ""), fields.get("value", "")
                if path == "/metadata/label" and (len(value) > 63 or not LABEL_VALUE.match(value)):
                    return 400, {"error": f"invalid label value {value!r}"}
                kind = "labels" if path == "/metadata/label" else "annotations"
                meta[kind]["agones.dev/sdk-" + key] = value
            elif method == "POST" and path in ("/alpha/player/connect", "/alpha/player/disconnect"):
                ids, player = status["players"]["ids"], fields.get("playerID", "")
                joining = path == "/alpha/player/connect"
                done = (player not in ids) if joining else (player in ids)
                if done and joining:
                    ids.append(player)
                elif done:
                    ids.remove(player)
                status["players"]["count"] = str(len(ids))
                self.version += 1
                self.changed.notify_all()
                return 200, {"bool": done}
            else:
                return 404, {"error": "Not Found"}
            self.version += 1
            self.changed.notify_all()
        return 200, {}

    def unreserve(self, version):
        with self.changed:
            if self.version == version and self.record["status"]["state"] == "Reserved":
                self.record["status"]["state"] = "Ready"
                self.version += 1
                self.changed.notify_all()

    def close(self):
        with self.changed:
            self.closing = True
            self.changed.notify_all()
        self.http.shutdown()
        self.http.server_close()

    def calls(self):
        """The calls that change something or say health, as METHOD PATH, in order."""
        return [f"{r['method']} {r['path']}" for r in self.requests if r["method"] != "GET"]

    def paths(self):
        return [r["path"] for r in self.requests if r["method"] != "GET"]

    def times(self, path):
        return [r["time"] for r in self.requests if r["path"] == path]
