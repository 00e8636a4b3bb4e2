"""Runs the function over the manifest corpus and reads its output back with
an independent YAML reader (ruamel.yaml): every resource of the input must
come back, in order, with the same content (every key, value and tag),
changed only by the name label, by the empty metadata.annotations the writer
drops, and followed by the generated Application. Each file runs as a plain
stream and wrapped in a ResourceList.

usage: corpus_content_test.py FUNCTION SHARED_DIR LABEL_KEY SHARD/SHARDS
Exit 77 (skipped) when SHARED_DIR/corpus is absent.
"""

import io
import os
import re
import subprocess
import sys

from ruamel.yaml import YAML
from ruamel.yaml.comments import CommentedMap, CommentedSeq
from ruamel.yaml.nodes import MappingNode, ScalarNode, SequenceNode

STR = "tag:yaml.org,2002:str"
NULL = "tag:yaml.org,2002:null"
MAP = "tag:yaml.org,2002:map"
APP_NAME = "corpus-app"

reader = YAML(typ="safe")


# Content as plain data: ('s', tag, text), ('q', tag, [items]),
# ('m', tag, [[key, value], ...]). Aliases are followed; anchors, styles and
# comments are layout and play no part.
def content(node, depth=0):
    if depth > 500:
        raise ValueError("nested too deep")
    if isinstance(node, ScalarNode):
        return ("s", node.tag, node.value)
    if isinstance(node, SequenceNode):
        return ("q", node.tag, [content(n, depth + 1) for n in node.value])
    if isinstance(node, MappingNode):
        return ("m", node.tag,
                [[content(k, depth + 1), content(v, depth + 1)]
                 for k, v in node.value])
    raise TypeError(type(node))


def documents(text):
    """The content of every document of text that is not empty or null."""
    out = []
    for node in reader.compose_all(text):
        if node is None or (isinstance(node, ScalarNode) and node.tag == NULL):
            continue
        out.append(content(node))
    return out


def is_null(c):
    return c[0] == "s" and c[1] == NULL


def has_children(c):
    return c[0] != "s" and len(c[2]) > 0


def entry(mapping, key):
    for pair in mapping[2]:
        if pair[0][0] == "s" and pair[0][2] == key:
            return pair
    return None


def text_of(mapping, key):
    pair = entry(mapping, key)
    if pair is None or pair[1][0] != "s" or is_null(pair[1]):
        return ""
    return pair[1][2]


def new_mapping(pairs=None):
    return ("m", MAP, pairs if pairs is not None else [])


def labelled(resource, name):
    """The resource as the function writes it: the label set (null
    metadata or labels become mappings), then an empty annotations
    mapping dropped."""
    value = ("s", STR, name)
    metadata = entry(resource, "metadata")
    if metadata is None:
        metadata = [("s", STR, "metadata"), new_mapping()]
        resource[2].append(metadata)
    elif is_null(metadata[1]):
        metadata[1] = new_mapping()
    labels = entry(metadata[1], "labels")
    if labels is None:
        labels = [("s", STR, "labels"), new_mapping()]
        metadata[1][2].append(labels)
    elif is_null(labels[1]):
        labels[1] = new_mapping()
    label = entry(labels[1], LABEL_KEY)
    if label is None:
        labels[1][2].append([("s", STR, LABEL_KEY), value])
    else:
        label[1] = value
    pairs = metadata[1][2]
    for i, (key, annotations) in enumerate(pairs):
        if key[0] != "s" or key[2] != "annotations":
            continue
        if annotations[0] == "s" and not is_null(annotations):
            break
        if not has_children(annotations):
            del pairs[i]
            break
    return resource


def group_kinds(resources):
    pairs = []
    for r in resources:
        if is_null(r):
            continue
        parts = text_of(r, "apiVersion").split("/")
        pair = (parts[0] if len(parts) == 2 else "", text_of(r, "kind"))
        if pair not in pairs:
            pairs.append(pair)
    return pairs


def check_application(app, name, resources):
    problems = []
    if text_of(app, "kind") != "Application":
        return ["the last resource is no Application"]
    spec = entry(app, "spec")
    selector = entry(spec[1], "selector") if spec else None
    match = entry(selector[1], "matchLabels") if selector else None
    want = ("s", STR, name)
    if not match or match[1][2] != [[("s", STR, LABEL_KEY), want]]:
        problems.append("spec.selector.matchLabels is not the name label")
    kinds = entry(spec[1], "componentKinds") if spec else None
    got = [(text_of(k, "group"), text_of(k, "kind")) for k in kinds[1][2]]
    if got != group_kinds(resources):
        problems.append("componentKinds %r, expected %r" %
                        (got, group_kinds(resources)))
    for k in kinds[1][2]:
        for field in ("group", "kind"):
            pair = entry(k, field)
            if pair is None or pair[1][1] != STR:
                problems.append("componentKinds %s is no string" % field)
    return problems


def first_difference(got, want, path="$"):
    if got[0] != want[0] or got[1] != want[1]:
        return "%s: %r, expected %r" % (path, got[:2], want[:2])
    if got[0] == "s":
        if got[2] == want[2]:
            return None
        at = next((i for i, (g, w) in enumerate(zip(got[2], want[2]))
                   if g != w), min(len(got[2]), len(want[2])))
        start = max(0, at - 30)
        return "%s: text differs at %d: %r, expected %r" % (
            path, at, got[2][start:at + 30], want[2][start:at + 30])
    if len(got[2]) != len(want[2]):
        return "%s: %d children, expected %d" % (path, len(got[2]),
                                                 len(want[2]))
    for i, (g, w) in enumerate(zip(got[2], want[2])):
        if got[0] == "m":
            d = (first_difference(g[0], w[0], "%s.<key %d>" % (path, i)) or
                 first_difference(g[1], w[1], "%s.%s" % (path, w[0][2])))
        else:
            d = first_difference(g, w, "%s[%d]" % (path, i))
        if d:
            return d
    return None


def run(function, text):
    done = subprocess.run([function], input=text.encode("utf-8"),
                          capture_output=True, check=False)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode(
        "utf-8")


def expect_failure(resources):
    return any(r[0] != "m" or not (text_of(r, "apiVersion") or
                                   text_of(r, "kind") or entry(r, "metadata"))
               for r in resources if not is_null(r))


def compare(function, text, resources, name, wrapper):
    """Problems found with the function's output for text, whose resources
    are `resources`; wrapper is (apiVersion, kind, functionConfig) when the
    input is a wrapped list, else None."""
    rc, out, err = run(function, text)
    if expect_failure(resources):
        if (rc == 1 and out == "" and
                re.fullmatch(r"yaml: line \d+: missing Resource metadata\n",
                             err)):
            return []
        return ["expected the missing-metadata failure, got exit %d: %s" %
                (rc, err.strip())]
    if rc != 0:
        return ["exit %d: %s" % (rc, err.strip())]
    if err:
        return ["standard error not empty: " + err.strip()]
    if not resources:
        return [] if out == "" else ["output for no resources"]
    docs = documents(out)
    if wrapper:
        if len(docs) != 1:
            return ["%d documents for a wrapped input" % len(docs)]
        root = docs[0]
        keys = [k[2] for k, _ in root[2]]
        want_keys = ["apiVersion", "kind", "items"] + (
            ["functionConfig"] if wrapper[2] is not None else [])
        if keys != want_keys:
            return ["wrapper keys %r" % keys]
        if text_of(root, "kind") != wrapper[1] or (text_of(
                root, "apiVersion") != wrapper[0]):
            return ["wrapper apiVersion/kind changed"]
        if wrapper[2] is not None:
            d = first_difference(entry(root, "functionConfig")[1], wrapper[2],
                                 "functionConfig")
            if d:
                return [d]
        items = entry(root, "items")[1]
        if items[0] != "q":
            return ["items is no list"]
        got = items[2]
    else:
        got = docs
    want = [r if is_null(r) else labelled(r, name) for r in resources]
    if len(got) != len(want) + 1:
        return ["%d resources out, expected %d and the Application" %
                (len(got), len(want))]
    for i, (g, w) in enumerate(zip(got, want)):
        d = first_difference(g, w, "resource %d" % i)
        if d:
            return [d]
    return check_application(got[-1], name, resources)


def single_wrapper(text, docs):
    """(apiVersion, kind, functionConfig) when the function would unwrap
    this plain input: one document, no separator, a List kind with items."""
    if "\n---\n" in text:
        return None
    nodes = list(reader.compose_all(text))
    if len(nodes) != 1 or len(docs) != 1 or docs[0][0] != "m":
        return None
    root = docs[0]
    if text_of(root, "kind") not in ("List", "ResourceList"):
        return None
    if entry(root, "items") is None:
        return None
    config = entry(root, "functionConfig")
    return (text_of(root, "apiVersion"), text_of(root, "kind"),
            config[1] if config else None)


def wrap_text(text):
    """The documents of text as the items of a ResourceList, each item the
    document's own text shifted right (comments, styles and block scalars as
    written); where that does not read back with the same content, a
    ResourceList written by the independent writer instead."""
    lines = ["apiVersion: config.kubernetes.io/v1", "kind: ResourceList",
             "functionConfig:", "  spec:", "    name: " + APP_NAME, "items:"]
    plain = text.replace("\r\n", "\n")
    for node in reader.compose_all(plain):
        if node is None or (isinstance(node, ScalarNode) and node.tag == NULL):
            continue
        start, end = node.start_mark, node.end_mark
        if start.column != 0 or not isinstance(node, MappingNode) or (
                node.flow_style):
            lines = None
            break
        body = plain[start.index:end.index].rstrip("\n").split("\n")
        lines.append("- " + body[0])
        lines.extend("  " + line if line.strip() else "" for line in body[1:])
    if lines is not None:
        wrapped = "\n".join(lines) + "\n"
        try:
            if entry(documents(wrapped)[0], "items")[1][2] == documents(text):
                return wrapped
        except Exception:  # pylint: disable=broad-except
            pass
    writer = YAML()
    writer.allow_duplicate_keys = True
    items = CommentedSeq(d for d in writer.load_all(text) if d is not None)
    root = CommentedMap([("apiVersion", "config.kubernetes.io/v1"),
                         ("kind", "ResourceList"),
                         ("functionConfig", {"spec": {"name": APP_NAME}}),
                         ("items", items)])
    buffer = io.StringIO()
    writer.dump(root, buffer)
    return buffer.getvalue()


def main():
    global LABEL_KEY  # pylint: disable=global-statement
    function, shared, LABEL_KEY, shard = sys.argv[1:5]
    index, count = (int(x) for x in shard.split("/"))
    corpus = os.path.join(shared, "corpus")
    if not os.path.isdir(corpus):
        print("skipped: no corpus at " + corpus)
        return 77
    files = []
    for top, _, names in os.walk(corpus):
        files.extend(os.path.join(top, n) for n in names
                     if n.endswith((".yaml", ".yml")))
    files = sorted(files)[index::count]
    failures = 0
    for path in files:
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        name = os.path.relpath(path, corpus)
        docs = documents(text)
        wrapper = single_wrapper(text, docs)
        resources = docs
        if wrapper:
            resources = entry(docs[0], "items")[1]
            resources = resources[2] if resources[0] == "q" else []
        problems = ["plain: " + p
                    for p in compare(function, text, resources, "", wrapper)]
        wrapped = wrap_text(text)
        items = entry(documents(wrapped)[0], "items")[1][2]
        config = entry(documents(wrapped)[0], "functionConfig")[1]
        problems += ["wrapped: " + p for p in compare(
            function, wrapped, items, APP_NAME,
            ("config.kubernetes.io/v1", "ResourceList", config))]
        if problems:
            failures += 1
            print("%s:\n  %s" % (name, "\n  ".join(problems)))
    print("%d files, %d with differences" % (len(files), failures))
    return 1 if failures else 0


LABEL_KEY = ""

if __name__ == "__main__":
    sys.exit(main())
