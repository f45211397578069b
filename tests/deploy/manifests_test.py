#!/usr/bin/python3
"""Checks the Kubernetes and Agones manifests of deploy/ without a cluster.

Usage: manifests_test.py DEPLOY_FOLDER

No cluster, kind, k3s or Agones controller can run here, so each manifest is checked by what
would accept it: the Kubernetes objects (Pod, Deployment, Service, and the pod template inside
a GameServer) against the API's own models from the Kubernetes Python client, which know every
field and its type; the Agones objects against a schema of the fields of Agones' Fleet and
FleetAutoscaler resources (the parts of their CRDs' schemas these manifests can use). Then the
settings that must agree across files and with the image: SERVER_PORT and the container port,
FERITE_MEMORY_LIMIT and the container's memory limit,
the unprivileged user of the Containerfile, the writable /tmp, the image name, the labels and
names that tie the objects together. What a cluster asks of them: every pod passes Pod
Security's "restricted" level (the local Pod apart from its hostPort, which that level and
"baseline" refuse), the image is tagged with the project's version, requests are set, the
Deployment has its probes on the metrics port, the servers' grace time fits the pod's, and
each pod has scratch space of its own. Last, each check is shown to catch its fault, on
copies of the manifests each broken in one way.
"""
import copy
import os
import re
import sys

import jsonschema
import kubernetes.client
import yaml

IMAGE = None                                # deploy/make-image.sh's name, set from the project's version
HEALTH_INTERVAL_S = 2                       # how often the server sends health (hosts/agones.cpp)
# What the goodbye after a grace time may take: up to a second for the peers, up to four
# for the shutdown calls to Agones (hosts/agones.cpp), and a margin.
FAREWELL_S = 6
# Volume types Pod Security's "restricted" level admits.
RESTRICTED_VOLUMES = {"configMap", "csi", "downwardAPI", "emptyDir", "ephemeral", "persistentVolumeClaim",
                      "projected", "secret"}

# What the server holds besides its script's strings and arrays: about 20 MB resident at start.
SERVER_OWN_MEMORY = 24 << 20
# Kubernetes' quantities, and FERITE_MEMORY_LIMIT's (whose K, M and G are binary too).
K8S_UNITS = {"": 1, "k": 10**3, "M": 10**6, "G": 10**9, "Ki": 1 << 10, "Mi": 1 << 20, "Gi": 1 << 30}
ENGINE_UNITS = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "Ki": 1 << 10, "Mi": 1 << 20, "Gi": 1 << 30}

PRIMITIVES = {"str": str, "int": int, "bool": bool, "float": (int, float), "object": object}


class Problems(list):
    def add(self, where, what):
        self.append(f"{where}: {what}")


def build_model(value, type_name, where, problems):
    """Builds the Kubernetes client's model of value, reporting every unknown field, value of
    the wrong type and missing required field."""
    if type_name.startswith("list["):
        if not isinstance(value, list):
            problems.add(where, f"expected a list, found {value!r}")
            return None
        return [build_model(v, type_name[5:-1], f"{where}[{i}]", problems)
                for i, v in enumerate(value)]
    if type_name.startswith("dict("):
        if not isinstance(value, dict):
            problems.add(where, f"expected a mapping, found {value!r}")
            return None
        inner = type_name[5:-1].split(", ", 1)[1]
        return {k: build_model(v, inner, f"{where}.{k}", problems) for k, v in value.items()}
    if type_name in PRIMITIVES:
        wanted = PRIMITIVES[type_name]
        if not isinstance(value, wanted) or (type_name in ("int", "float") and isinstance(value, bool)):
            problems.add(where, f"expected {type_name}, found {value!r}")
        return value
    model = getattr(kubernetes.client, type_name)
    if not isinstance(value, dict):
        problems.add(where, f"expected a {type_name} mapping, found {value!r}")
        return None
    by_key = {key: attr for attr, key in model.attribute_map.items()}
    arguments = {}
    for key, v in value.items():
        if key not in by_key:
            problems.add(where, f"{type_name} has no field {key!r}")
            continue
        arguments[by_key[key]] = build_model(v, model.openapi_types[by_key[key]], f"{where}.{key}",
                                             problems)
    try:
        return model(**arguments)
    except ValueError as e:
        problems.add(where, str(e))
        return None


def strict(properties, required=()):
    return {"type": "object", "properties": properties, "required": list(required),
            "additionalProperties": False}


PORT_NUMBER = {"type": "integer", "minimum": 1, "maximum": 65535}
INT_OR_STRING = {"anyOf": [{"type": "integer", "minimum": 0},
                           {"type": "string", "pattern": r"^[0-9]+%$"}]}
DNS_LABEL = {"type": "string", "pattern": r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?$", "maxLength": 63}
METADATA = {"type": "object", "properties": {"name": DNS_LABEL}}

GAME_SERVER_SPEC = strict({
    "container": DNS_LABEL,
    "ports": {"type": "array", "minItems": 1, "items": strict({
        "name": {"type": "string"},
        "portPolicy": {"enum": ["Dynamic", "Static", "Passthrough", "None"]},
        "protocol": {"enum": ["UDP", "TCP", "TCPUDP"]},
        "container": DNS_LABEL,
        "containerPort": PORT_NUMBER,
        "hostPort": PORT_NUMBER,
    })},
    "health": strict({
        "disabled": {"type": "boolean"},
        "initialDelaySeconds": {"type": "integer", "minimum": 0},
        "periodSeconds": {"type": "integer", "minimum": 0},
        "failureThreshold": {"type": "integer", "minimum": 1},
    }),
    "sdkServer": strict({
        "logLevel": {"enum": ["Error", "Info", "Debug", "Trace"]},
        "grpcPort": PORT_NUMBER,
        "httpPort": PORT_NUMBER,
    }),
    "scheduling": {"enum": ["Packed", "Distributed"]},
    "players": strict({"initialCapacity": {"type": "integer", "minimum": 0}}),
    "template": {"type": "object", "required": ["spec"]},
}, required=["template"])

FLEET = strict({
    "apiVersion": {"const": "agones.dev/v1"},
    "kind": {"const": "Fleet"},
    "metadata": METADATA,
    "spec": strict({
        "replicas": {"type": "integer", "minimum": 0},
        "scheduling": {"enum": ["Packed", "Distributed"]},
        "strategy": strict({
            "type": {"enum": ["Recreate", "RollingUpdate"]},
            "rollingUpdate": strict({"maxSurge": INT_OR_STRING, "maxUnavailable": INT_OR_STRING}),
        }),
        "template": strict({
            "metadata": {"type": "object", "properties": {
                "labels": {"type": "object", "additionalProperties": {"type": "string"}},
                "annotations": {"type": "object", "additionalProperties": {"type": "string"}}}},
            "spec": GAME_SERVER_SPEC,
        }, required=["spec"]),
    }, required=["template"]),
}, required=["apiVersion", "kind", "metadata", "spec"])

FLEET_AUTOSCALER = strict({
    "apiVersion": {"const": "autoscaling.agones.dev/v1"},
    "kind": {"const": "FleetAutoscaler"},
    "metadata": METADATA,
    "spec": strict({
        "fleetName": DNS_LABEL,
        "policy": strict({
            "type": {"enum": ["Buffer", "Webhook", "Counter", "List", "Chain"]},
            "buffer": strict({
                "bufferSize": INT_OR_STRING,
                "minReplicas": {"type": "integer", "minimum": 0},
                "maxReplicas": {"type": "integer", "minimum": 1},
            }, required=["maxReplicas"]),
        }, required=["type"]),
        "sync": strict({
            "type": {"const": "FixedInterval"},
            "fixedInterval": strict({"seconds": {"type": "integer", "minimum": 1}},
                                    required=["seconds"]),
        }),
    }, required=["fleetName", "policy"]),
}, required=["apiVersion", "kind", "metadata", "spec"])

KUBERNETES_MODELS = {("v1", "Pod"): "V1Pod", ("apps/v1", "Deployment"): "V1Deployment",
                     ("v1", "Service"): "V1Service"}
AGONES_SCHEMAS = {("agones.dev/v1", "Fleet"): FLEET,
                  ("autoscaling.agones.dev/v1", "FleetAutoscaler"): FLEET_AUTOSCALER}


def check_schema(name, doc, problems):
    key = (doc.get("apiVersion"), doc.get("kind"))
    if key in KUBERNETES_MODELS:
        build_model(doc, KUBERNETES_MODELS[key], name, problems)
    elif key in AGONES_SCHEMAS:
        for error in jsonschema.Draft7Validator(AGONES_SCHEMAS[key]).iter_errors(doc):
            problems.add(name + "".join(f".{p}" for p in error.absolute_path), error.message)
        if key[1] == "Fleet":
            template = doc.get("spec", {}).get("template", {}).get("spec", {}).get("template")
            build_model(template, "V1PodTemplateSpec", name + ".spec.template.spec.template",
                        problems)
    else:
        problems.add(name, f"unexpected kind {key}")


def server_pod(name, doc):
    """The pod spec holding the server, and the ports the server listens on, of one object."""
    kind = doc.get("kind")
    try:
        if kind == "Pod":
            spec = doc["spec"]
        elif kind == "Deployment":
            spec = doc["spec"]["template"]["spec"]
        elif kind == "Fleet":
            game_server = doc["spec"]["template"]["spec"]
            return game_server["template"]["spec"], [p["containerPort"] for p in game_server["ports"]]
        else:
            return None, []
        return spec, [p["containerPort"] for c in spec["containers"] for p in c.get("ports", [])
                      if p.get("protocol") == "UDP"]
    except (KeyError, TypeError):
        return None, []


def check_server_settings(name, doc, user, problems):
    spec, ports = server_pod(name, doc)
    if spec is None:
        if doc.get("kind") in ("Pod", "Deployment", "Fleet"):
            problems.add(name, "no server pod found")
        return
    containers = spec.get("containers") or []
    if len(containers) != 1:
        problems.add(name, "expected the one server container")
        return
    server = containers[0]
    if server.get("image") != IMAGE:
        problems.add(name, f"image {server.get('image')!r} is not {IMAGE!r}")
    env = {e.get("name"): e.get("value") for e in server.get("env", [])}
    if [str(p) for p in ports] != [env.get("SERVER_PORT")]:
        problems.add(name, f"SERVER_PORT {env.get('SERVER_PORT')!r} is not the port {ports}")
    limit = bytes_of(server.get("resources", {}).get("limits", {}).get("memory"), K8S_UNITS)
    allowance = bytes_of(env.get("FERITE_MEMORY_LIMIT"), ENGINE_UNITS)
    if limit is None or allowance is None or allowance + SERVER_OWN_MEMORY > limit:
        problems.add(name, f"FERITE_MEMORY_LIMIT {env.get('FERITE_MEMORY_LIMIT')!r} does not leave the server "
                           f"{SERVER_OWN_MEMORY >> 20} MiB of its memory limit")
    # The server's own settings win over the pod's, which Agones' sidecar shares.
    security = dict(spec.get("securityContext", {}), **server.get("securityContext", {}))
    if (security.get("runAsNonRoot") is not True
            or [security.get("runAsUser"), security.get("runAsGroup")] != user):
        problems.add(name, f"the server does not run as the image's user {user}")
    if (security.get("readOnlyRootFilesystem") is not True
            or security.get("allowPrivilegeEscalation") is not False
            or security.get("capabilities", {}).get("drop") != ["ALL"]):
        problems.add(name, "the root is not read-only or privileges are kept")
    mounts = {m.get("mountPath"): m.get("name") for m in server.get("volumeMounts", [])}
    volumes = {v.get("name"): v for v in spec.get("volumes", [])}
    if "emptyDir" not in volumes.get(mounts.get("/tmp"), {}):
        problems.add(name, "no emptyDir mounted on /tmp, the scratch space")
    elif doc.get("kind") == "Pod" and not mounts["/tmp"].startswith(doc["metadata"]["name"] + "-"):
        problems.add(name, "the scratch volume is not named after the pod: podman shares a volume by its name")
    check_restricted(name, doc, spec, problems)
    requests = server.get("resources", {}).get("requests", {})
    if not {"cpu", "memory"} <= requests.keys():
        problems.add(name, "no CPU and memory requests: the scheduler would place servers blind")
    elif memory_mib(requests["memory"]) > memory_mib(server["resources"].get("limits", {}).get("memory", "1Ei")):
        problems.add(name, "the memory request is above the limit")
    grace = env.get("SERVER_GRACE_SECONDS")
    if grace is None or int(grace) + FAREWELL_S > spec.get("terminationGracePeriodSeconds", 30):
        problems.add(name, f"SERVER_GRACE_SECONDS {grace!r} does not fit the pod's grace period with "
                           f"{FAREWELL_S} s for the goodbye")
    if doc.get("kind") == "Deployment":
        check_probes(name, server, env, problems)


def memory_mib(quantity):
    units = {"Ki": 1 / 1024, "Mi": 1, "Gi": 1024, "Ti": 1024 ** 2, "Ei": 1024 ** 4}
    found = re.fullmatch(r"(\d+)(Ki|Mi|Gi|Ti|Ei)", str(quantity))
    return int(found.group(1)) * units[found.group(2)] if found else float("inf")


def check_restricted(name, doc, spec, problems):
    """What Pod Security's "restricted" level refuses; hostPort only in the local Pod."""
    if spec.get("hostNetwork") or spec.get("hostPID") or spec.get("hostIPC"):
        problems.add(name, "the pod shares a namespace of the node")
    for volume in spec.get("volumes", []):
        if not volume.keys() - {"name"} <= RESTRICTED_VOLUMES:
            problems.add(name, f"volume {volume.get('name')} is of a type the restricted level refuses")
    pod_seccomp = spec.get("securityContext", {}).get("seccompProfile", {}).get("type")
    for container in spec.get("containers", []):
        security = container.get("securityContext", {})
        seccomp = security.get("seccompProfile", {}).get("type", pod_seccomp)
        if seccomp not in ("RuntimeDefault", "Localhost"):
            problems.add(name, f"{container.get('name')} has no seccomp profile (RuntimeDefault)")
        if security.get("privileged") or set(security.get("capabilities", {}).get("add", [])) - {"NET_BIND_SERVICE"}:
            problems.add(name, f"{container.get('name')} is privileged or adds capabilities")
        if any("hostPort" in port for port in container.get("ports", [])) and doc.get("kind") != "Pod":
            problems.add(name, "a hostPort, which the baseline level refuses, outside the local Pod")


def check_probes(name, server, env, problems):
    """The Deployment's probes ask the server's metrics endpoint, on the port METRICS_PORT names."""
    ports = {p.get("name"): p.get("containerPort") for p in server.get("ports", [])}
    for probe, path in (("livenessProbe", "/healthz"), ("readinessProbe", "/readyz")):
        get = server.get(probe, {}).get("httpGet", {})
        port = ports.get(get.get("port"), get.get("port"))
        if get.get("path") != path or str(port) != env.get("METRICS_PORT"):
            problems.add(name, f"no {probe} on {path} of the port METRICS_PORT names ({env.get('METRICS_PORT')!r})")


def bytes_of(quantity, units):
    """The bytes of a quantity such as 96Mi, None for anything else."""
    match = re.fullmatch(r"([0-9]+)([A-Za-z]*)", str(quantity))
    if not match or match.group(2) not in units:
        return None
    return int(match.group(1)) * units[match.group(2)]


def setting(container, name):
    return next(e for e in container["env"] if e["name"] == name)


def check_ties(docs, problems):
    """Names and labels that tie the objects of different files together."""
    by_kind = {}
    for name, doc in docs:
        by_kind.setdefault(doc.get("kind"), []).append((name, doc))
    for name, doc in by_kind.get("Deployment", []):
        labels = doc["spec"]["template"]["metadata"].get("labels", {})
        if doc["spec"]["selector"].get("matchLabels", {}).items() - labels.items():
            problems.add(name, "the selector does not match the pod template's labels")
        if doc["spec"].get("replicas", 1) != 1:
            problems.add(name, "more than one replica would split players across matches")
        for service_name, service in by_kind.get("Service", []):
            if service["spec"]["selector"].items() - labels.items():
                problems.add(service_name, "the selector does not match the Deployment's pods")
            port_names = {p.get("name") for c in doc["spec"]["template"]["spec"]["containers"]
                          for p in c.get("ports", [])}
            for port in service["spec"]["ports"]:
                if port.get("protocol") != "UDP" or port.get("targetPort") not in port_names:
                    problems.add(service_name, f"port {port} is not a UDP port of the server")
    fleets = {doc["metadata"]["name"]: doc for _, doc in by_kind.get("Fleet", [])}
    for name, doc in by_kind.get("FleetAutoscaler", []):
        spec = doc["spec"]
        if spec["fleetName"] not in fleets:
            problems.add(name, f"no fleet named {spec['fleetName']!r}")
        buffer = spec["policy"].get("buffer", {})
        size = buffer.get("bufferSize", 0)
        if buffer.get("minReplicas", 0) > buffer["maxReplicas"] or (
                isinstance(size, int) and size > buffer["maxReplicas"]):
            problems.add(name, "the buffer does not fit between minReplicas and maxReplicas")
    for name, doc in by_kind.get("Fleet", []):
        health = doc["spec"]["template"]["spec"].get("health", {})
        if not health.get("disabled") and health.get("periodSeconds", 5) < 2 * HEALTH_INTERVAL_S:
            problems.add(name, f"a health period under {2 * HEALTH_INTERVAL_S} s lets one late "
                               "health call mark the server unhealthy")


def image_user(deploy):
    with open(os.path.join(deploy, "Containerfile")) as f:
        found = re.search(r"^USER (\d+):(\d+)$", f.read(), re.M)
    return [int(found.group(1)), int(found.group(2))] if found else None


def check_all(docs, user):
    problems = Problems()
    for name, doc in docs:
        if not isinstance(doc, dict):
            problems.add(name, "not a mapping")
            continue
        check_schema(name, doc, problems)
        check_server_settings(name, doc, user, problems)
    if not problems:
        check_ties(docs, problems)
    return problems


def load(deploy):
    docs = []
    for file in sorted(os.listdir(deploy)):
        if file.endswith(".yaml"):
            with open(os.path.join(deploy, file)) as f:
                for i, doc in enumerate(yaml.safe_load_all(f)):
                    docs.append((f"{file}#{i}:{doc.get('kind')}", doc))
    return docs


def find(docs, kind):
    return next(doc for _, doc in docs if doc["kind"] == kind)


def first_container(doc):
    return server_pod("", doc)[0]["containers"][0]


def rename_scratch(doc, name):
    spec = server_pod("", doc)[0]
    spec["volumes"][0]["name"] = name
    spec["containers"][0]["volumeMounts"][0]["name"] = name


def root_pod(doc):
    del first_container(doc)["securityContext"]["runAsUser"]
    server_pod("", doc)[0]["securityContext"] = {"runAsUser": 0}


# Each way of breaking the manifests that some check above must catch.
BREAKAGES = [
    ("an unknown field in a Pod's container",
     lambda d: first_container(find(d, "Pod")).update(readOnlyRoot=True)),
    ("a field of the wrong type in the Deployment",
     lambda d: find(d, "Deployment")["spec"].update(replicas="1")),
    ("a container without its name in the Fleet's pod template",
     lambda d: first_container(find(d, "Fleet")).pop("name")),
    ("an unknown port policy",
     lambda d: find(d, "Fleet")["spec"]["template"]["spec"]["ports"][0].update(portPolicy="Any")),
    ("an unknown field in the Fleet's health settings",
     lambda d: find(d, "Fleet")["spec"]["template"]["spec"]["health"].update(period=5)),
    ("a buffer without maxReplicas",
     lambda d: find(d, "FleetAutoscaler")["spec"]["policy"]["buffer"].pop("maxReplicas")),
    ("SERVER_PORT not the container port",
     lambda d: first_container(find(d, "Pod"))["env"][0].update(value="4471")),
    ("a script allowance as large as the container's memory",
     lambda d: setting(first_container(find(d, "Deployment")), "FERITE_MEMORY_LIMIT").update(value="128Mi")),
    ("no script allowance",
     lambda d: first_container(find(d, "Pod"))["env"].remove(setting(first_container(find(d, "Pod")),
                                                                     "FERITE_MEMORY_LIMIT"))),
    ("a writable root",
     lambda d: first_container(find(d, "Fleet"))["securityContext"].update(
         readOnlyRootFilesystem=False)),
    ("another user than the image's",
     lambda d: first_container(find(d, "Deployment"))["securityContext"].update(runAsUser=0)),
    ("root for the whole pod, the server naming no user of its own",
     lambda d: root_pod(find(d, "Fleet"))),
    ("no /tmp volume",
     lambda d: first_container(find(d, "Deployment")).pop("volumeMounts")),
    ("a local pod's scratch volume not named after the pod",
     lambda d: rename_scratch(find(d, "Pod"), "tmp")),
    ("no seccomp profile in the Fleet",
     lambda d: server_pod("", find(d, "Fleet"))[0].pop("securityContext")),
    ("an unconfined seccomp profile for the Deployment's server",
     lambda d: first_container(find(d, "Deployment"))["securityContext"].update(
         seccompProfile={"type": "Unconfined"})),
    ("a hostPort in the Deployment",
     lambda d: first_container(find(d, "Deployment"))["ports"][0].update(hostPort=4470)),
    ("a hostPath volume in the Fleet",
     lambda d: server_pod("", find(d, "Fleet"))[0]["volumes"].append({"name": "host", "hostPath": {"path": "/"}})),
    ("an added capability",
     lambda d: first_container(find(d, "Pod"))["securityContext"]["capabilities"].update(add=["NET_ADMIN"])),
    ("no requests in the Fleet",
     lambda d: first_container(find(d, "Fleet"))["resources"].pop("requests")),
    ("a memory request above the limit",
     lambda d: first_container(find(d, "Pod"))["resources"]["requests"].update(memory="256Mi")),
    ("a grace time the pod's grace period does not hold",
     lambda d: server_pod("", find(d, "Deployment"))[0].update(terminationGracePeriodSeconds=20)),
    ("no liveness probe for the Deployment",
     lambda d: first_container(find(d, "Deployment")).pop("livenessProbe")),
    ("a readiness probe on another port than METRICS_PORT's",
     lambda d: first_container(find(d, "Deployment"))["readinessProbe"]["httpGet"].update(port=9999)),
    ("the image tagged latest",
     lambda d: first_container(find(d, "Fleet")).update(image="localhost/game-server:latest")),
    ("another image",
     lambda d: first_container(find(d, "Pod")).update(image="game-server")),
    ("an autoscaler for a fleet that does not exist",
     lambda d: find(d, "FleetAutoscaler")["spec"].update(fleetName="arena")),
    ("a Service that selects no server",
     lambda d: find(d, "Service")["spec"]["selector"].update(app="other")),
    ("a health period too short for the server's health calls",
     lambda d: find(d, "Fleet")["spec"]["template"]["spec"]["health"].update(periodSeconds=1)),
]


def project_version(checkout):
    with open(os.path.join(checkout, "CMakeLists.txt")) as f:
        found = re.search(r"^project\([^)]*VERSION ([0-9][0-9.]*)", f.read(), re.M)
    return found.group(1) if found else None


def main():
    global IMAGE
    deploy = sys.argv[1]
    failures = 0
    version = project_version(os.path.dirname(os.path.abspath(deploy)))
    if version is None:
        print("FAIL: CMakeLists.txt names no project version")
        return 1
    IMAGE = f"localhost/game-server:{version}"
    user = image_user(deploy)
    if user is None:
        print("FAIL: the Containerfile names no numeric USER")
        return 1
    docs = load(deploy)
    kinds = sorted(doc.get("kind") for _, doc in docs)
    expected = ["Deployment", "Fleet", "FleetAutoscaler", "Pod", "Service"]
    if kinds != expected:
        print(f"FAIL: the manifests hold {kinds}, not {expected}")
        failures += 1
    problems = check_all(docs, user)
    for problem in problems:
        print("FAIL: " + problem)
    failures += len(problems)
    if not problems:
        print(f"ok: {len(docs)} objects in deploy/ pass their schemas and agree with each other")
    for what, breaking in BREAKAGES:
        broken = copy.deepcopy(docs)
        breaking(broken)
        caught = check_all(broken, user)
        print(("ok: " if caught else "FAIL: ") + f"{what} is caught"
              + (f" ({caught[0]})" if caught else ""))
        failures += not caught
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
