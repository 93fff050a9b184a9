#!/usr/bin/python3
"""Checks trackcli's JSON documents against docs/trackcli.schema.json with
Debian's python3-jsonschema (draft 2020-12).

    check-documents.py --clear FOLDER
        empties the documents folder before the tests keep theirs there
    check-documents.py SCHEMA FOLDER
        every document the tests kept must validate, and there must be some;
        each must also fail without any one of its top-level keys or with
        another schema version, and still validate with a key added to every
        object in it, as a later trackcli/1 may add one
    check-documents.py --rejects SCHEMA FILE...
        every FILE, a document broken on purpose, must be rejected

TRACKKIT_JSON_DOCUMENTS, when set, names the folder in place of FOLDER, as it
does for the tests that keep the documents.
"""
import collections
import json
import os
import pathlib
import shutil
import sys

from jsonschema import Draft202012Validator
from jsonschema.exceptions import best_match


def folder_of(given):
    return pathlib.Path(os.environ.get("TRACKKIT_JSON_DOCUMENTS") or given)


def validator_for(schema_path):
    schema = json.loads(pathlib.Path(schema_path).read_text(encoding="utf-8"))
    Draft202012Validator.check_schema(schema)
    return Draft202012Validator(schema)


def problem(validator, document):
    """The validator's most telling complaint, or None when it is valid."""
    error = best_match(validator.iter_errors(document))
    if error is None:
        return None
    where = "/".join(str(part) for part in error.absolute_path) or "(the document)"
    return f"{where}: {error.message}"


def with_key_added(value):
    if isinstance(value, dict):
        added = {key: with_key_added(item) for key, item in value.items()}
        added["added_by_a_later_version"] = {"any": ["shape"]}
        return added
    if isinstance(value, list):
        return [with_key_added(item) for item in value]
    return value


def kind_of(document):
    return "usage error" if "usage_error" in document else str(document.get("command"))


def check_kept(schema_path, folder):
    validator = validator_for(schema_path)
    files = sorted(folder.glob("*.json"))
    if not files:
        print(f"no documents in {folder}: run this with the tests that keep them")
        return 1
    failures = []
    kinds = collections.Counter()
    for path in files:
        text = path.read_text(encoding="utf-8")
        try:
            document = json.loads(text)
        except ValueError as error:
            failures.append(f"{path.name}: not one JSON document ({error}): {text[:200]!r}")
            continue
        found = problem(validator, document)
        if found:
            failures.append(f"{path.name}: {found}")
            continue
        kinds[kind_of(document)] += 1
        if not isinstance(document, dict):
            continue
        for key in document:
            cut = {k: v for k, v in document.items() if k != key}
            if problem(validator, cut) is None:
                failures.append(f"{path.name}: still valid without its key {key!r}: "
                                "the schema is to require every top-level key")
        if problem(validator, dict(document, schema="trackcli/2")) is None:
            failures.append(f"{path.name}: still valid as schema trackcli/2")
        found = problem(validator, with_key_added(document))
        if found:
            failures.append(f"{path.name}: with a key added to every object: {found}")
    for failure in failures:
        print(failure)
    counts = ", ".join(f"{kind} {count}" for kind, count in sorted(kinds.items()))
    print(f"{sum(kinds.values())} of {len(files)} documents valid ({counts}); "
          f"{len(failures)} problems")
    return 1 if failures else 0


def check_rejected(schema_path, files):
    validator = validator_for(schema_path)
    accepted = 0
    for name in files:
        found = problem(validator, json.loads(pathlib.Path(name).read_text(encoding="utf-8")))
        print(f"{pathlib.Path(name).name}: {'rejected: ' + found if found else 'ACCEPTED'}")
        accepted += found is None
    if not files:
        print("no documents given")
        return 1
    return 1 if accepted else 0


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "--clear":
        folder = folder_of(arguments[1])
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        return 0
    if len(arguments) >= 2 and arguments[0] == "--rejects":
        return check_rejected(arguments[1], arguments[2:])
    if len(arguments) == 2:
        return check_kept(arguments[0], folder_of(arguments[1]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
