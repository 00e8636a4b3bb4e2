"""Validates the generated Application against the Application type's own
schema, taken from its CustomResourceDefinition and made as strict as a
cluster's API server makes a structural schema: an object that lists its
properties takes no others (the server would prune them silently), and a
null is no string (the server drops it, and a required field is then
missing).

usage: application_schema_test.py FUNCTION SHARED_DIR EXAMPLES_DIR
Exit 77 (skipped) when the definition is absent.
"""

import copy
import os
import subprocess
import sys

import jsonschema
from ruamel.yaml import YAML

yaml = YAML(typ="safe")


def strict(schema):
    """schema with every object that lists properties closed to others,
    unless it says what else it takes; nullable only where marked."""
    schema = copy.deepcopy(schema)

    def walk(node):
        if isinstance(node, list):
            for item in node:
                walk(item)
            return
        if not isinstance(node, dict):
            return
        if ("properties" in node and "additionalProperties" not in node and
                not node.get("x-kubernetes-preserve-unknown-fields")):
            node["additionalProperties"] = False
        if node.pop("nullable", False) and "type" in node:
            node["type"] = [node["type"], "null"]
        for key in ("properties", "patternProperties", "definitions"):
            for sub in node.get(key, {}).values():
                walk(sub)
        for key in ("items", "additionalProperties", "not", "allOf", "anyOf",
                    "oneOf"):
            if key in node:
                walk(node[key])

    walk(schema)
    return schema


def application_schema(definition):
    for version in definition["spec"]["versions"]:
        if version["name"] == "v1beta1":
            return strict(version["schema"]["openAPIV3Schema"])
    raise LookupError("no v1beta1 in the definition")


def generated(function, text):
    """The last resource of the function's output (the Application)."""
    done = subprocess.run([function], input=text.encode(), capture_output=True,
                          check=False)
    if done.returncode != 0:
        raise RuntimeError("exit %d: %s" % (done.returncode, done.stderr))
    docs = [d for d in yaml.load_all(done.stdout) if d is not None]
    if docs and docs[-1].get("kind") in ("ResourceList", "List"):
        docs = docs[-1]["items"]
    return docs[-1]


LIST = """\
apiVersion: config.kubernetes.io/v1
kind: ResourceList
items:
- apiVersion: v1
  kind: Service
  metadata: {name: web}
- apiVersion: apps/v1
  kind: Deployment
  metadata: {name: web}
- ~
- apiVersion: v1
  kind: ConfigMap
  metadata: {name: settings}
- apiVersion: rbac.authorization.k8s.io/v1
  kind: ClusterRole
  metadata: {name: reader}
- apiVersion: apps/v1beta2
  kind: Deployment
  metadata: {name: old}
functionConfig:
  spec:
    name: %s
    namespace: %s
    managedBy: %s
"""

PLAIN = """\
apiVersion: v1
kind: Service
metadata: {name: web}
---
apiVersion: batch/v1
kind: Job
metadata: {name: migrate}
"""


def cases(examples):
    out = []
    for name in sorted(os.listdir(examples)):
        if name.endswith(".yaml") and not name.endswith(".expected.yaml"):
            with open(os.path.join(examples, name), encoding="utf-8") as f:
                out.append(("example " + name, f.read()))
    out += [
        ("a list of core and named groups",
         LIST % ("shop", "shop-prod", "platform-team")),
        ("settings that read as other types", LIST % ("'123'", "'true'", "~")),
        ("a plain stream, no settings", PLAIN),
    ]
    return out


def main():
    function, shared, examples = sys.argv[1:4]
    path = os.path.join(shared, "ecosystem", "app.k8s.io_applications.yaml")
    if not os.path.isfile(path):
        print("skipped: no definition at " + path)
        return 77
    with open(path, encoding="utf-8") as f:
        schema = application_schema(yaml.load(f))
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)

    # The check itself must refuse what a cluster refuses: the layout of
    # old, with the label directly under the selector and a null group.
    wrong = {
        "apiVersion": "app.k8s.io/v1beta1",
        "kind": "Application",
        "metadata": {"name": "shop"},
        "spec": {
            "selector": {"app.kubernetes.io/name": "shop"},
            "componentKinds": [{"group": None, "kind": "Service"}],
        },
    }
    found = sorted(e.message for e in validator.iter_errors(wrong))
    if len(found) != 2:
        print("the strict schema does not refuse the old layout: %r" % found)
        return 1

    failures = 0
    for name, text in cases(examples):
        app = generated(function, text)
        errors = sorted(validator.iter_errors(app), key=lambda e: e.path)
        kinds = app.get("spec", {}).get("componentKinds", [])
        print("%s: %d component kinds, %d errors" %
              (name, len(kinds), len(errors)))
        for error in errors:
            print("  %s: %s" % ("/".join(str(p) for p in error.path),
                                error.message))
        if errors or not kinds:
            failures += 1
    if failures:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
