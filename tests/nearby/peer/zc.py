"""A second multicast DNS implementation (python3-zeroconf) for the nearby namespace test.

  zc.py browse SECONDS                       prints "seen <instance> <txt as key=value,...>"
  zc.py register ID NAME IP PORT SECONDS     announces a _zorel._tcp device for a while
"""
import socket
import sys
import time

from zeroconf import ServiceBrowser, ServiceInfo, Zeroconf

TYPE = "_zorel._tcp.local."


def browse(seconds):
    zc = Zeroconf()
    seen = {}

    class Listener:
        def add_service(self, z, t, name):
            info = z.get_service_info(t, name, 2000)
            if info:
                txt = ",".join(f"{k.decode()}={(v or b'').decode()}" for k, v in info.properties.items())
                seen[name] = txt

        def update_service(self, z, t, name):
            self.add_service(z, t, name)

        def remove_service(self, z, t, name):
            pass

    ServiceBrowser(zc, TYPE, Listener())
    end = time.time() + seconds
    while time.time() < end:
        time.sleep(0.1)
    for name, txt in seen.items():
        print(f"seen {name} {txt}", flush=True)
    zc.close()


def register(dev_id, name, ip, port, seconds):
    zc = Zeroconf()
    info = ServiceInfo(TYPE, f"{dev_id}.{TYPE}", addresses=[socket.inet_aton(ip)], port=int(port),
                       properties={"id": dev_id, "name": name, "kind": "linux", "ver": "9.9"},
                       server=f"zorel-{dev_id}.local.")
    zc.register_service(info)
    print("registered", flush=True)
    time.sleep(seconds)
    zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    if sys.argv[1] == "browse":
        browse(float(sys.argv[2]))
    else:
        register(*sys.argv[2:6], float(sys.argv[6]))
