# Reads a cloud backup package with Python's zipfile and zlib, independently
# of the program's ZIP code, and prints what the tests compare as JSON.
#   read_package.py PACKAGE EXTRACTED_DB [MARKER ...]
# The database entry is written to EXTRACTED_DB; each MARKER found in its
# inflated bytes is listed under "markers_found".
import hashlib
import json
import struct
import sys
import zipfile
import zlib


def raw_compressed(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def deflated_at_level_6(data):
    # libzip's deflate parameters: raw stream, 15-bit window, memory level 9.
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 9)
    return c.compress(data) + c.flush()


def keys_sorted(value):
    if isinstance(value, dict):
        keys = list(value.keys())
        if [k.encode() for k in keys] != sorted(k.encode() for k in keys):
            return False
        return all(keys_sorted(v) for v in value.values())
    if isinstance(value, list):
        return all(keys_sorted(v) for v in value)
    return True


def main():
    package, extracted = sys.argv[1], sys.argv[2]
    markers = [m.encode() for m in sys.argv[3:]]
    out = {"entries": []}
    with zipfile.ZipFile(package) as z:
        out["comment"] = z.comment.decode("latin-1")
        for info in z.infolist():
            data = z.read(info)
            out["entries"].append({
                "name": info.filename,
                "compress_type": info.compress_type,
                "date_time": list(info.date_time),
                "mode": oct(info.external_attr >> 16),
                "create_system": info.create_system,
                "comment": info.comment.decode("latin-1"),
                "encrypted": bool(info.flag_bits & 1),
                "level_6": info.compress_type == zipfile.ZIP_DEFLATED
                and raw_compressed(package, info) == deflated_at_level_6(data),
                "sha256": hashlib.sha256(data).hexdigest(),
            })
        db = z.read("merquelia.db")
        with open(extracted, "wb") as f:
            f.write(db)
        out["db_sha256"] = hashlib.sha256(db).hexdigest()
        out["markers_found"] = [m.decode() for m in markers if m in db]
        text = z.read("manifest.json").decode("utf-8")
        manifest = json.loads(text)
        out["manifest_text"] = text
        out["manifest_python_layout"] = json.dumps(manifest, indent=2, ensure_ascii=False)
        out["manifest_keys_sorted"] = keys_sorted(manifest)
        out["manifest"] = manifest
    sys.stdout.write(json.dumps(out, ensure_ascii=False))


main()
