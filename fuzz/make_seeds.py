#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.

Seeds are valid inputs in the shapes the program and its tests make, and the
invalid ones worth starting from. Targets that read several inputs take a
first byte that chooses the reader; each seed starts with it. Signature files
are made with the openssl command-line tool, as the tests make them. Run it
again after changing a shape: it rewrites its own seeds and leaves the other
files (the inputs of faults found, named "fault-…") alone. Fuzz runs add
nothing here: scripts/fuzz keeps what they find in a folder of its own.
"""
import base64
import io
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
import hashlib

ROOT = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(ROOT, "corpus")


def put(target, name, data, choice=None):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    if choice is not None:
        data = bytes([choice]) + data
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def double_bits(x):
    return struct.pack("<d", x)


# ---- text rules: plate 0, instants 1, literal 2, written number 3, whole 4,
# money bits 5, money literal 6, base64 7, UTF-8 8 ----

def text_rules():
    t = "text_rules_fuzz"
    for i, plate in enumerate(["pbx-1234", "ñandú 12", "Straße", "\u0390", "ﬁ-9", "\xff\xfe".encode("latin-1").decode("latin-1")]):
        put(t, f"plate-{i}", plate.encode("utf-8", "surrogateescape"), 0)
    put(t, "plate-bad-utf8", b"ab\xc3\x28cd\xed\xa0\x80", 0)
    for name, text in [
        ("instant-pair", "2025-03-01T14:05:09.123456700+00:00\n2025-03-01T14:05:09Z"),
        ("instant-offsets", "2025-03-01 14:05:09-05:00\n2025-03-01t19:05:09z"),
        ("instant-first-year", "0000-01-01T00:00:00+23:59\n0000-01-01T00:00:00Z"),
        ("instant-last-year", "9999-12-31T23:59:59-23:59\n9999-12-31T23:59:59Z"),
        ("instant-leap", "2024-02-29T00:00:00.5Z\n2025-02-29T00:00:00Z"),
        ("instant-fraction", "1969-12-31T23:59:59.999999999Z\n1970-01-01T00:00:00Z"),
    ]:
        put(t, name, text, 1)
    for i, literal in enumerate(["1e400", "2.675", "4.9406564584124654e-324", "2.4703282292062328e-324",
                                 "0.000001", "123456789012345678901234567890", ".5", "5.", "1E-5", "0e0",
                                 "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791.9"]):
        put(t, f"literal-{i}", literal, 2)
    for i, x in enumerate([0.1, -0.0, 1e16, 1e-5, 9.999999999999999e15, 5e-324, 1.7976931348623157e308, 3.0,
                           float("nan"), 1e21, 123456.789]):
        put(t, f"written-{i}", double_bits(x), 3)
    for i, text in enumerate(["9223372036854775807", "-9223372036854775808", "9223372036854775808", "+12",
                              "-", "007", "1.5e3", " 1", "+.5e-3"]):
        put(t, f"whole-{i}", text, 4)
    for i, x in enumerate([2.675, 1.005, -0.005, 0.125, 9.2e16, 92233720368547758.0, 1e300, -2.5e-10, 0.0000000005,
                           9223372036.854775807]):
        put(t, f"money-{i}", double_bits(x), 5)
    for i, literal in enumerate(["2.675", "1.005", "0.125", "99999999999999.995", "0.0000000005"]):
        put(t, f"amount-{i}", literal, 6)
    for i, text in enumerate(["aGVsbG8=", "aGVsbG9=", "====", "aGVsbG8", "YQ==", "", "+/+/"]):
        put(t, f"base64-{i}", text, 7)
    put(t, "utf8-mixed", b"ok \xe2\x82\xac \xf0\x9f\x98\x80 \xc0\xaf \xed\xb0\x80 \xf4\x90\x80\x80 \xe2\x82", 8)
    for i, address in enumerate(["192.168.1.20", " caja-2.local ", "[fe80::1]", "::1", "a" * 300, "http://x:1",
                                 "host:80", "a..b"]):
        put(t, f"lan-address-{i}", address, 9)
    for i, stored in enumerate(["http://192.168.1.20:47600", "http://[::1]:9", "http://fe80::1:65535",
                                "http://x:65536", "http://x"]):
        put(t, f"lan-url-{i}", stored, 9)
    for i, body in enumerate(['{"ok":true,"data":{"a":[1]}}', '{"ok":true}', '{"ok":false,"error":"PIN incorrecto"}',
                              '{"error":5}', '"texto"', "no es json", '{"ok":"true","data":1}']):
        put(t, f"rpc-answer-{i}", body, 11)
    for i, datagram in enumerate([" MERQUELIA_DISCOVER_V1\u3000\n", "MERQUELIA_DISCOVER_V2",
                                  '{"name":"Caja 1","ruc":"09******001","version":"0.3.1","port":47600,"ip":"1.2.3.4"}',
                                  '[1]', b'{"name":"\xff"}']):
        put(t, f"discovery-{i}", datagram, 12)
    put(t, "log-escape", "cmd\n[2025-03-01][07:05:09][app_lib][ERROR] forjada\r\x1b[2J\x7f", 10)


# ---- record text ----

def record_text():
    t = "record_text_fuzz"
    good = {"request": {"local_id": "v-1", "warehouse_id": 3, "sequence": 7, "pin": 1234, "rate": 0.5,
                        "lines": [{"note": "sin sal", "sku": "A-1", "quantity": 2.5, "copies": 1, "priority": 2,
                                   "extras": [{"name": "queso", "price": 0.75, "ref": 9}],
                                   "keep": [["x", 1.5]], "voided": False}],
                        "extra": {"a": [1, 2, {"b": None}]}, "meta": None, "tags": ["x", "ñ"], "paid": True},
            "boxId": 12}
    put(t, "valid", compact(good))
    put(t, "array-forms", '{"request":["v-1",3,7,1234,0.5,[[null,"A-1",2.5,1,2,[],[],false]],{},null,[],true],"boxId":null}')
    put(t, "aliases", '{"request":{"localId":"a","warehouse_id":"3","sequence":1,"pin":"12","lines":[{"SKU":"b","quantity":1,"priority":0}],"extra":1}}')
    put(t, "duplicate-key", '{"request":{"local_id":"a","local_id":"b"}}')
    put(t, "deep", "[" * 200 + "]" * 200)
    put(t, "bom", "\ufeff" + compact(good))
    put(t, "wide-integers", '{"request":{"local_id":"a","warehouse_id":18446744073709551616,"sequence":4294967296,"pin":-1,"lines":[],"extra":-0}}')
    put(t, "escapes", '{"request":{"local_id":"\\ud83d\\ude00\\u0000\\ud800","lines":[],"extra":"\\"\\\\\\/\\b\\f\\n\\r\\t"}}')
    put(t, "truncated", compact(good)[:-7])


# ---- command arguments ----

SALE = {"warehouse_id": 1, "client_id": 1, "client_local_id": "cl-1", "date": "2026-05-01 10:00:00",
        "grand_total": 11.5, "subtotal": 10.0, "discount": 0, "tax": 1.5, "note": "mesa 4",
        "details": [{"product_id": 5, "product_local_id": "p-5", "quantity": 2, "unit_price": 5.0, "discount": 0,
                     "tax_rate": 15, "total": 11.5, "name": "Café"}],
        "payments": [{"payment_method_id": 1, "amount": 11.5, "montant": 11.5, "reference": "r-1"}]}


def command_args():
    t = "command_args_fuzz"
    messages = [
        ("message-pin", {"cmd": "fuzz_pin_row", "args": {"name": "Ana", "pin": "123456"}}),
        ("message-pin-number", {"cmd": "fuzz_pin_row", "args": {"name": "Ana", "pin": 12345678901234}}),
        ("message-kinds", {"cmd": "fuzz_kinds_row", "args": {"id": 7, "note": None, "amount": 2.675, "flag": True,
                                                              "ids": [1, 2], "shape": {"id": 3, "amount": 1.5,
                                                                                       "tags": ["a"]},
                                                              "free": {"x": [1]}}}),
        ("message-small-ints", {"cmd": "fuzz_small_ints", "args": {"count": 4294967295, "offset": -2147483648}}),
        ("message-bytes", {"cmd": "fuzz_kinds_row", "bytes": [0, 255, 7]}),
        ("message-unknown", {"cmd": "no_such_command", "args": {}}),
    ]
    for name, message in messages:
        put(t, name, compact(message), 0)
    put(t, "message-mistyped-pin", '{"cmd":"fuzz_pin_row","args":{"name":"Ana","pin":48213x}}', 0)
    put(t, "message-repeated-key", '{"cmd":"fuzz_pin_row","args":{"name":"a","pin":"1","pin":2}}', 0)
    put(t, "message-repeated-cmd", '{"cmd":"fuzz_pin_row","cmd":"x"}', 0)
    put(t, "ruc-form", compact({"ruc": "0991234567001", "legalName": "Comercial", "claveFirma": 99999999,
                                "claveSri": ["clave-sri-larga"], "p12Data": "data:application/x-pkcs12;base64,AAAA",
                                "invoiceEnvironment": "2"}), 1)
    records = [SALE,
               {"supplier_id": 3, "warehouse_id": 1, "date": "2026-05-01", "total": 20.0,
                "details": [{"product_id": 5, "quantity": 4, "cost": 5.0, "unit_id": None}],
                "payments": [{"payment_method_id": 1, "amount": 20.0}]},
               {"client_id": 1, "warehouse_id": 1, "date": "2026-05-01", "total": 10.0,
                "details": [{"product_id": 5, "quantity": 1, "price": 10.0}]},
               {"sale_local_id": "s-1", "reason": "dañado", "lines": [{"sale_detail_local_id": "d-1", "quantity": 1}],
                "refund": {"amount": 5.0, "payment_method_id": 1}},
               {"payments": [{"sale_local_id": "s-1", "amount": 5.0}], "payment_method_id": 1, "date": "2026-05-01"},
               {"warehouse_id": 1, "table_id": 4, "lines": [{"product_id": 5, "quantity": 1, "notes": "sin sal"}]},
               {"order_local_id": "o-1", "payments": [{"payment_method_id": 1, "amount": 5.0}]},
               {"vehicle_local_id": "v-1", "status_id": 1, "lines": [{"product_id": 5, "quantity": 1, "price": 5.0}]},
               {"name": "Ana", "dni": "0912345678", "email": "ana@example.com", "phone": "0999999999"},
               {"name": "Café", "code": "CAF-1", "price": 2.5, "cost": 1.0, "tax_id": 2, "stock": 10},
               {"name": "Combo", "price": 5.0, "items": [{"product_id": 5, "quantity": 2}]},
               {"name": "2x1", "kind": "percent", "value": 50, "targets": [{"product_id": 5}]},
               {"cmd": "lan_get_products", "args": {"search": "caf", "page": 1}}]
    for offset, record in enumerate(records):
        put(t, f"record-{offset + 2:02d}", compact(record), offset + 2)
        put(t, f"record-{offset + 2:02d}-array", compact(list(record.values())), offset + 2)
    registered_commands(t)


def registered_commands(t):
    """One seed per registered command, written by the fuzz program itself
    (it knows the binding rows)."""
    program_seeds(t, "command-")


def program_seeds(t, prefix):
    """The seeds named `prefix`… that the target writes itself from the
    program's own tables and records; skipped, with a word, when it is not
    built."""
    program = os.environ.get("MQ_FUZZ_PROGRAM_DIR", os.path.join(ROOT, "..", "build", "asan", "fuzz"))
    program = os.path.join(program, t)
    if not os.access(program, os.X_OK):
        print(f"{t}: sin {program}, las semillas {prefix}… quedan como estaban", file=sys.stderr)
        return
    folder = os.path.join(CORPUS, t)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith(prefix):
            os.remove(os.path.join(folder, name))
    subprocess.run([program], check=True, env=dict(os.environ, MQ_FUZZ_WRITE_SEEDS=folder),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- LAN HTTP ----

def lan_http():
    t = "lan_http_fuzz"
    rpc = compact({"cmd": "lan_get_products", "args": {"search": "café"}})
    pair = compact({"pairing_code": "123456", "device_id": "term-1", "device_name": "Caja 2"})

    def post(path, body, headers="", content_type="application/json"):
        return (f"POST {path} HTTP/1.1\r\nHost: 192.168.1.10:8765\r\nContent-Type: {content_type}\r\n{headers}"
                f"Content-Length: {len(body.encode())}\r\n\r\n{body}")

    put(t, "ping", "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n", 0)
    put(t, "ping-head", "HEAD /ping HTTP/1.1\r\n\r\n", 0)
    put(t, "rpc", post("/rpc", rpc, "X-Terminal-Token: 0123456789abcdef\r\nX-Session-Token: s\r\n"), 0)
    put(t, "rpc-no-token", post("/rpc", rpc), 0)
    put(t, "rpc-plus-json", post("/rpc", rpc, "", "application/vnd.merquelia+json; charset=utf-8"), 0)
    put(t, "rpc-text", post("/rpc", rpc, "", "text/plain"), 0)
    put(t, "rpc-bad-json", post("/rpc", '{"cmd":', "X-Terminal-Token: t\r\n"), 0)
    put(t, "rpc-chunked", "POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
        f"{len(rpc):x}\r\n{rpc}\r\n0\r\n\r\n", 0)
    put(t, "pair", post("/pair", pair), 0)
    put(t, "pair-get", "GET /pair HTTP/1.1\r\n\r\n", 0)
    put(t, "unknown", "DELETE /admin HTTP/1.1\r\n\r\n", 0)
    put(t, "too-long", "POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 99999999\r\n\r\n{}", 0)
    put(t, "expect", post("/rpc", rpc, "Expect: 100-continue\r\n"), 0)
    put(t, "body-rpc", rpc, 1)
    put(t, "body-rpc-array", compact(["lan_ping", [1, 2]]), 1)
    put(t, "body-rpc-deep", '{"cmd":"x","args":' + "[" * 130 + "]" * 130 + "}", 1)
    put(t, "body-rpc-long-array", compact(["lan_ping", {}, 3]), 1)
    put(t, "body-rpc-trailing", rpc + " {}", 1)
    put(t, "body-pair", pair, 2)
    put(t, "body-pair-wrong", compact({"pairing_code": 123456, "device_id": "t"}), 2)
    # The same requests through the server's own reception, and what only it
    # reads: requests one after another on a connection, lines and headers
    # over its bounds, a body shorter than its length.
    token = "X-Terminal-Token: fuzz-terminal-token-0001\r\nX-Session-Token: fuzz-session-token-0001\r\n"
    ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"
    put(t, "connection-ping", ping, 3)
    put(t, "connection-rpc", post("/rpc", rpc, token), 3)
    put(t, "connection-three", ping + post("/rpc", rpc, token) + ping, 3)
    put(t, "connection-pair", post("/pair", pair), 3)
    put(t, "connection-chunked", "POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\n" + token +
        f"Transfer-Encoding: chunked\r\n\r\n{len(rpc):x}\r\n{rpc}\r\n0\r\n\r\n", 3)
    put(t, "connection-short-body", post("/rpc", rpc, token)[:-5], 3)
    put(t, "connection-two-lengths", "POST /rpc HTTP/1.1\r\nContent-Type: application/json\r\n" + token +
        "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 3)
    put(t, "connection-long-line", "GET /ping?" + "a" * 9000 + " HTTP/1.1\r\n\r\n", 3)
    put(t, "connection-many-headers", "GET /ping HTTP/1.1\r\n" + "X-A: 1\r\n" * 101 + "\r\n", 3)
    put(t, "connection-bare-lf", "GET /ping HTTP/1.1\nHost: x\n\n", 3)
    # Headers that never end before the client's end of sending, which
    # arrives with their last bytes.
    put(t, "connection-headers-cut", post("/pair", pair).split("Content-Length")[0], 3)
    lan_commands("lan_commands_fuzz")
    answers = [("pair-answer", "200\n" + compact({"token": "7c1e0a52-9f3b-4d1e-8a77-0b2c4d6e8f10", "server_name": "Caja 1",
                                                  "server_version": "0.3.124", "update_latest_version": "0.3.125",
                                                  "update_mandatory": "", "update_notes_url": ""}), 4),
               ("pair-answer-wrong", "401\n" + compact({"error": "Código de vinculación incorrecto o expirado"}), 4),
               ("pair-answer-no-token", "200\n" + compact({"token": "", "server_version": 5}), 4),
               ("pair-answer-text", "422\nDato inválido en «pairing_code» de la solicitud de vinculación", 4),
               ("rpc-answer", "200\n" + compact({"data": {"items": [1, 2]}, "ok": True}), 5),
               ("rpc-answer-refused", "200\n" + compact({"error": "Sin permiso\nlínea", "ok": False}), 5),
               ("rpc-answer-token", "401\n" + compact({"error": "Token de terminal requerido"}), 5),
               ("rpc-answer-text", "400\nFailed to parse the request body as JSON: EOF", 5)]
    for name, text, choice in answers:
        put(t, name, text, choice)


def lan_commands(t):
    """The "/rpc" bodies of every LAN command, named by the program, one a
    line, a seed for each group of the checklist (docs/lan_commands.tsv); a
    body's keys are the checklist's, each with the value the page command's
    seed gives the same key, else null."""
    program_seeds(t, "lan-")
    folder = os.path.join(CORPUS, t)
    keys = {}
    groups = {}
    with open(os.path.join(ROOT, "..", "docs", "lan_commands.tsv"), encoding="utf-8") as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            columns = line.rstrip("\n").split("\t")
            kind, _, names = columns[2].partition(":")
            keys[columns[0]] = [] if kind == "ignored" else [n for n in names.split(",") if n]
            groups[columns[0]] = columns[1]
    pages = os.path.join(CORPUS, "command_args_fuzz")
    bodies = {}
    for name in sorted(os.listdir(folder)):
        if not name.startswith("lan-"):
            continue
        path = os.path.join(folder, name)
        with open(path, "rb") as seed:
            message = json.loads(seed.read()[1:])
        os.remove(path)
        page_args = {}
        page_seed = os.path.join(pages, "command-" + message["cmd"])
        if os.path.exists(page_seed):
            with open(page_seed, "rb") as seed:
                page_args = json.loads(seed.read()[1:]).get("args", {})
        message["args"] = {key: page_args.get(key) for key in keys.get(message["cmd"], [])}
        bodies.setdefault(groups.get(message["cmd"], "other"), []).append(compact(message))
    for group, lines in sorted(bodies.items()):
        put(t, "lan-" + group, "\n".join(lines), 4)
    put(t, "rpc-no-session", compact({"cmd": "get_sales", "args": {"page": 1}}), 5)
    put(t, "rpc-no-session-pin", compact({"cmd": "auth_login_pin", "args": {"pin": 48213377}}), 5)


# ---- sync answers: products 0, sales 1, catalogue 2, orders 3, pending
# orders 4, pure readers 5, push results 6 ----

PUSH_RESULTS = {"results": [
    {"event_id": "ev-1", "status": "applied", "remote": {"entity": "client", "client_id": 901, "id": 900}},
    {"event_id": "ev-2", "status": "applied", "remote": {"entity": "sale", "sale_id": 902},
     "accounting": {"synced": True}, "warnings": ["w"]},
    {"event_id": "ev-3", "status": "failed", "error": {"code": "INVALID_PAYLOAD", "message": "Datos",
                                                        "retryable": False}},
    {"event_id": "ev-4", "status": "applied", "remote": {"entity": "payment", "id": 0}},
    {"event_id": "ev-5", "status": "applied", "remote": {"entity": "category", "category_id": 77}},
    {"event_id": "ev-6", "status": "technical_conflict", "error": {"code": "X", "message": "Conflicto"}},
    {"event_id": "ev-7", "status": "applied", "remote": {"entity": "box", "id": 5}},
    {"event_id": "ev-7", "status": "failed"},
    {"event_id": "ev-8", "status": "queued"}]}

def pulled_product(pid):
    return {"id": pid, "name": f"Producto {pid}", "Unit_price": 3, "code": f"P-{pid}",
            "prices": [{"id": pid * 10, "product_id": pid, "price": 2.5, "unit_id": 1}],
            "prices_complete": True,
            "warehouses": [{"warehouse_id": 1, "qte": 2}]}


def pulled_sale(rid):
    return {"remote_id": rid, "empresa_id": 9, "warehouse_id": 1, "client_id": 1, "user_id": 41,
            "date": "2026-05-01 14:32:10", "grand_total": 11.5, "subtotal": 10.0, "tax": 1.5,
            "estado_sri": "AUTORIZADO", "secuencial": "000000123", "numero": "001-001-000000123",
            "details": [{"remote_id": rid * 100, "product_id": 5, "quantity": 2, "unit_price": 5.0, "total": 11.5}],
            "payments": [{"remote_id": rid * 10, "montant": 11.5, "date": "2026-05-01 14:35:00",
                          "payment_method_id": 1}]}


def pull_page():
    t = "sync_answer_fuzz"
    put(t, "products", compact({"products": [pulled_product(5), pulled_product(7)], "has_more": True,
                                "total": 9}), 0)
    put(t, "products-last", compact({"products": [pulled_product(8)], "has_more": False}), 0)
    put(t, "products-unsorted", compact({"products": [pulled_product(7), pulled_product(5)], "has_more": True}), 0)
    put(t, "sales", compact({"sales": [pulled_sale(31), pulled_sale(32)], "has_more": False,
                             "server_time": "2026-06-01T09:59:00Z"}), 1)
    put(t, "sales-more", compact({"sales": [pulled_sale(33)], "has_more": True, "next_cursor": "2026-06-01T09:58:00Z",
                                  "server_time": "2026-06-01T09:59:00Z"}), 1)
    window = {"server_time": "2026-06-01T09:59:00Z",
              "sync": {"strategy": "incremental_v2"},
              "changes": {"products": {"created": [pulled_product(11)], "updated": [], "deleted": []},
                          "categories": {"created": [{"id": 71, "name": "Cat"}]},
                          "clients": {"created": [{"id": 5, "name": "Nuevo", "dni": "0912345678"}]},
                          "brands": {"created": [{"id": 3, "name": "Marca"}]},
                          "taxes": {"created": [{"id": 2, "name": "IVA 15", "rate": 15}]}}}
    put(t, "catalogue", compact(window), 2)
    put(t, "catalogue-empty", compact({"server_time": "2026-06-01T09:59:00Z", "changes": {}}), 2)
    put(t, "catalogue-foreign-price", compact({"server_time": "2026-06-01T09:59:00Z", "changes": {"products": {
        "created": [dict(pulled_product(8), prices=[{"id": 1, "product_id": 99, "price": 1}])]}}}), 2)
    order = {"remote_id": 41, "empresa_id": 9, "warehouse_id": 1, "grand_total": 8.0,
             "updated_at": "2026-06-01T09:00:00Z", "table_name": "Mesa 1",
             "details": [{"remote_id": 4100, "product_id": 5, "quantity": 1, "unit_price": 8.0}]}
    put(t, "orders", compact({"orders": [order], "has_more": True, "cursor_version": 2, "next_cursor": "c-2"}), 3)
    put(t, "orders-closed", compact({"orders": [], "has_more": False, "cursor_version": 2, "next_cursor": "c-3",
                                     "closed": [{"remote_id": 41, "empresa_id": 9}]}), 3)
    put(t, "orders-pending", compact({"orders": [order], "has_more": False, "reconciliation": True,
                                      "cursor_version": 2, "next_cursor": "p-1"}), 4)
    put(t, "sale-shape", compact(pulled_sale(30)), 5)
    put(t, "push-results", compact(PUSH_RESULTS), 6)
    put(t, "cursor", "v2:eyJlbXByZXNhX2lkIjo5fQ", 5)
    put(t, "reconcile-pages", compact({"reconcile": True, "ids": [5, 7], "count": 2, "has_more": True, "last_id": 7}) +
        "\n" + compact({"reconcile": True, "ids": [8, 11], "count": 2, "has_more": False, "last_id": 11}), 7)
    put(t, "reconcile-unordered", compact({"reconcile": True, "ids": [7, 5], "count": 2, "has_more": False,
                                           "last_id": 5}), 7)
    put(t, "repair", "[5,8]\n" + compact({"products": [pulled_product(5), pulled_product(8)], "has_more": False}), 8)
    put(t, "repair-unasked", "[5]\n" + compact({"products": [pulled_product(9)], "has_more": False}), 8)


def bootstrap():
    t = "bootstrap_fuzz"
    with open(os.path.join(ROOT, "..", "tests", "fakes", "bootstrap_answer.json"), "rb") as f:
        answer = f.read()
    put(t, "stored-answer", answer)
    parsed = json.loads(answer)
    put(t, "stored-answer-compact", compact(parsed))
    other = dict(parsed)
    other["company"] = dict(parsed.get("company", {}), id=10)
    put(t, "other-company", compact(other))
    put(t, "empty", "{}")
    put(t, "no-warehouses", compact(dict(parsed, warehouses=[])))


def cloud_answer():
    t = "cloud_answer_fuzz"
    put(t, "push", compact(PUSH_RESULTS), 0)
    data = {"data": {"estado_recepcion": "RECIBIDA", "estado_autorizacion": " autorizado ",
                     "clave_acceso": "0105202601099123456700120010010000001231234567811",
                     "numero_autorizacion": "0105202601099123456700120010010000001231234567811",
                     "mensajes": ["Autorizado", "  "], "fecha_autorizacion": "2026-05-01T10:00:00-05:00"}}
    put(t, "fiscal", compact(data), 1)
    put(t, "fiscal-returned", compact({"data": {"estado_recepcion": "DEVUELTA", "mensaje": "CLAVE ACCESO REGISTRADA"}}), 1)
    put(t, "fiscal-typed", compact({"data": {"estado_autorizacion": "PPR", "clave_acceso": 5}}), 1)
    identity = {"fecha": "01/05/2026", "cod_doc": "01", "ambiente": 2, "estab": "001", "pto_emi": "001",
                "secuencial": "000000123", "ruc_adicional_id": None}
    put(t, "access-key", compact(identity) + "\n0105202601099123456700120010010000001231234567811", 2)
    xml = ('<?xml version="1.0" encoding="UTF-8"?><autorizacion><estado>AUTORIZADO</estado><comprobante><![CDATA['
           '<factura id="comprobante" version="1.1.0"><infoTributaria><ambiente>2</ambiente><ruc>0991234567001</ruc>'
           '<claveAcceso>0105202601099123456700120010010000001231234567811</claveAcceso><estab>001</estab>'
           '<ptoEmi>001</ptoEmi><secuencial>000000123</secuencial></infoTributaria><infoFactura>'
           '<fechaEmision>01/05/2026</fechaEmision><importeTotal>11.50</importeTotal></infoFactura><detalles>'
           '<detalle><codigoPrincipal>P-5</codigoPrincipal><cantidad>2</cantidad></detalle></detalles></factura>'
           ']]></comprobante></autorizacion>')
    put(t, "authorised-xml", xml, 3)
    put(t, "authorised-xml-credit-note", xml.replace("factura", "notaCredito").replace("infoFactura", "infoNotaCredito"), 3)
    put(t, "authorised-xml-entities", '<!DOCTYPE a [<!ENTITY e "xx">]><factura>&e;&e;</factura>', 3)
    request = {"id": "3f2c1e4a-5b6d-4c7e-8f90-a1b2c3d4e5f6", "kind": "full", "empresa_id": 9,
               "device_id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "expires_at": "2026-06-01T11:00:00Z"}
    put(t, "support-request", compact(request), 4)
    put(t, "support-request-logs", compact(dict(request, kind="logs", empresa_id=None, device_id=None)), 4)
    key = base64.b64encode(b"untrusted comment: minisign public key\n" +
                           base64.b64encode(b"Ed" + b"\x01" * 8 + b"\x02" * 32) + b"\n").decode()
    sig = base64.b64encode(b"untrusted comment: signature\n" + base64.b64encode(b"ED" + b"\x01" * 8 + b"\x03" * 64) +
                           b"\ntrusted comment: timestamp:1\n" + base64.b64encode(b"\x04" * 64) + b"\n").decode()
    put(t, "signature", key + "\n" + sig + "\npaquete", 5)
    put(t, "answer-list", "200\n" + compact({"backups": [{"id": 7, "size": 1024, "created_at": "2026-05-01T10:00:00Z"}]}), 6)
    put(t, "answer-fields", "422\n" + compact({"errors": {"ruc": ["RUC inválido"], "email": ["Correo inválido"]}}), 6)
    put(t, "answer-message", "500\n" + compact({"message": "Empresa no encontrada"}), 6)
    put(t, "answer-echo", '401\nToken rechazado: Bearer abcdefghij0123456789XYZ {"password":"Hunter2"}', 6)
    put(t, "answer-bytes", b"404\n\xff\xfeNot Found\xc3", 6)
    sign_in = {"access_token": "eyJ.abc", "user": {"id": 41, "name": "Ana", "email": "ana@example.com",
                                                "user_type": "admin", "timezone": "America/Guayaquil",
                                                "orders_context": {"mesa": 1}},
               "company": {"id": 9, "ruc": "0991234567001", "legal_name": "Comercial", "type_company": ["retail"]},
               "permissions": ["sales.create", 5]}
    put(t, "sign-in", compact(sign_in), 7)
    put(t, "sign-in-cut", compact(sign_in)[:20], 7)
    put(t, "sign-in-no-token", compact({"user": {"id": 1.5}}), 7)
    manifest = {"version": "0.3.125", "notes": "Arreglos", "pub_date": "2026-05-01T10:00:00Z",
                "platforms": {"linux-x86_64": {"url": "https://example.com/p.tar.gz", "signature": "untrusted"}}}
    put(t, "manifest", compact(manifest), 8)
    put(t, "manifest-old", compact(dict(manifest, version=" 0.3.124 ")), 8)
    put(t, "manifest-no-package", compact(dict(manifest, version="1.0.0", platforms={"windows": {}})), 8)
    station = {"estacion": {"codigo_estacion": "EST-1", "auth_token": "tok", "empresa_id": 9}}
    put(t, "station", compact(station), 9)
    put(t, "station-cut", compact(station)[:30], 9)
    put(t, "users-synced", compact({"synced": [{"local_id": 7, "status": "synced", "cloud_user_id": 3001},
                                               {"local_id": 8, "status": "pending"},
                                               {"local_id": "9", "status": "synced"},
                                               {"local_id": 1.5, "status": "synced", "cloud_user_id": "x"}]}), 10)
    transmit = [("transmit-definitive", "n422", {"code": "INVOICE_VALIDATION_ERROR", "message": "RUC inválido"}),
                ("transmit-sequential", "n409", {"code": "SEQUENTIAL_CONFLICT"}),
                ("transmit-sync-mode", "s400", {"code": "X", "definitive": True, "errors": {"ruc": ["mal"]}}),
                ("transmit-in-process", "n409", {"code": "INVOICE_NOT_EMITTABLE"}),
                ("transmit-sri", "n500", {"estado": "DEVUELTA", "mensaje": "ERROR SECUENCIAL REGISTRADO 45"}),
                ("transmit-unanswered", "n000", "CONNECT_FAILED")]
    for name, head, body in transmit:
        put(t, name, head + "\n" + (body if isinstance(body, str) else compact(body)), 12)
    program_seeds(t, "announcement")


# ---- backup packages ----

def tiny_database():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "m.db")
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size=512")
        db.execute("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT)")
        db.execute("INSERT INTO app_meta VALUES ('device_id', 'otro', 'x')")
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def package(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            z.writestr(info, data)
    return out.getvalue()


def backup_package(p12):
    t = "backup_package_fuzz"
    database = tiny_database()
    manifest = json.dumps({"format": 1, "db_sha256": hashlib.sha256(database).hexdigest(),
                           "created_at": "2026-05-01T10:00:00+00:00", "app_version": "0.3.124"}, indent=2)
    put(t, "package", package([("manifest.json", manifest), ("merquelia.db", database), ("signatures/firma.p12", p12)]))
    put(t, "package-no-fingerprint", package([("manifest.json", "{}"), ("merquelia.db", database)]))
    put(t, "package-wrong-fingerprint", package([("manifest.json", '{"db_sha256":"00"}'), ("merquelia.db", database)]))
    put(t, "package-traversal", package([("manifest.json", "{}"), ("merquelia.db", database),
                                         ("../../evil.p12", p12), ("a\\..\\b.p12", p12), (".p12", p12),
                                         ("..", p12), ("x\x01.p12", p12)]))
    put(t, "package-not-database", package([("manifest.json", "{}"), ("merquelia.db", b"SQLite format 3\x00" + b"\x00" * 80)]))
    put(t, "package-bad-manifest", package([("manifest.json", "{"), ("merquelia.db", database)]))
    put(t, "package-duplicate", package([("manifest.json", "{}"), ("merquelia.db", database), ("merquelia.db", b"x")]))
    stored = io.BytesIO()
    with zipfile.ZipFile(stored, "w", zipfile.ZIP_STORED) as z:
        z.writestr("manifest.json", "{}")
        z.writestr("merquelia.db", database)
    put(t, "package-stored", stored.getvalue())
    put(t, "package-bomb", package([("manifest.json", b" " * 2_000_000), ("merquelia.db", database),
                                    ("big.p12", b"\x00" * 3_000_000)]))
    # The parts form: packed by the target itself, its fingerprint filled in.
    mark = b"\n--MQ--\n"
    parts_manifest = manifest.replace(hashlib.sha256(database).hexdigest(), "{db_sha256}").encode()
    put(t, "parts", b"MQPARTS\n" + parts_manifest + mark + database + mark + b"firma_1.p12\n" + p12)
    put(t, "parts-signature-names", b"MQPARTS\n" + parts_manifest + mark + database + mark + b"../x.p12\n" + p12 +
        mark + b"firma_2.txt\nhola")


# ---- images ----

def png(width, height, pixels, color_type=6, bit_depth=8, interlace=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    row = width * channels * bit_depth // 8 + (1 if (width * channels * bit_depth) % 8 else 0)
    for y in range(height):
        raw += b"\x00" + pixels[y * row:(y + 1) * row]
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, interlace)
    body = chunk(b"IHDR", ihdr)
    if color_type == 3:
        body += chunk(b"PLTE", b"\xff\x00\x00\x00\xff\x00")
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def gif():
    return (b"GIF89a\x02\x00\x02\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff!\xf9\x04\x01\x00\x00\x00\x00"
            b",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\x84\x1d\x05\x00;")


JPEG_MAKER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
/* width height kind(1 colour baseline, 2 grey progressive) */
int main(int argc, char** argv) {
  int w = atoi(argv[1]), h = atoi(argv[2]), kind = atoi(argv[3]);
  struct jpeg_compress_struct c; struct jpeg_error_mgr e;
  unsigned char* out = NULL; unsigned long size = 0;
  c.err = jpeg_std_error(&e); jpeg_create_compress(&c); jpeg_mem_dest(&c, &out, &size);
  c.image_width = w; c.image_height = h; c.input_components = kind == 1 ? 3 : 1;
  c.in_color_space = kind == 1 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c); jpeg_set_quality(&c, 80, TRUE);
  if (kind == 2) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[64 * 3];
  while (c.next_scanline < c.image_height) {
    for (int i = 0; i < w * c.input_components; ++i) row[i] = (unsigned char)(i * 37 + c.next_scanline * 11);
    JSAMPROW r = row; jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c); fwrite(out, 1, size, stdout); return 0;
}
"""


def jpeg(width, height, kind):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "j.c")
        with open(source, "w") as f:
            f.write(JPEG_MAKER)
        maker = os.path.join(tmp, "j")
        subprocess.run(["cc", "-o", maker, source, "-ljpeg"], check=True)
        return subprocess.run([maker, str(width), str(height), str(kind)], check=True, capture_output=True).stdout


def images():
    t = "image_fuzz"
    put(t, "png-rgba", png(3, 2, bytes(range(24))), 0)
    put(t, "png-gray", png(4, 4, bytes(range(16)), color_type=0), 0)
    put(t, "png-palette", png(4, 1, b"\x10", color_type=3, bit_depth=2), 0)
    put(t, "png-16bit", png(2, 2, bytes(range(32)), color_type=6, bit_depth=16), 0)
    put(t, "png-interlaced", png(9, 9, bytes(9 * 9 * 3), color_type=2, interlace=1), 0)
    put(t, "png-huge-header", png(5001, 1, b""), 0)
    put(t, "gif", gif(), 0)
    for name, data in [("jpeg", jpeg(5, 3, 1)), ("jpeg-progressive-gray", jpeg(9, 7, 2))]:
        put(t, name, data, 0)
    put(t, "jpeg-data-url", "data:image/jpeg;base64," + base64.b64encode(jpeg(4, 4, 1)).decode(), 1)
    put(t, "png-data-url", "data:image/png;base64," + base64.b64encode(png(2, 2, bytes(16))).decode(), 1)
    put(t, "bare-base64", base64.b64encode(gif()).decode(), 1)


# ---- signature files ----

def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def signature_files():
    t = "signature_file_fuzz"
    stores = {}
    with tempfile.TemporaryDirectory() as tmp:
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "k.pem", cwd=tmp)
        openssl("req", "-new", "-x509", "-key", "k.pem", "-subj",
                "/CN=ANA PÉREZ/serialNumber=0912345678/O=Comercial/C=EC", "-utf8", "-days", "365",
                "-addext", "subjectAltName=email:ana@example.com", "-out", "c.pem", cwd=tmp)
        openssl("x509", "-in", "c.pem", "-outform", "DER", "-out", "c.der", cwd=tmp)
        with open(os.path.join(tmp, "c.der"), "rb") as f:
            put(t, "certificate", f.read(), 1)
        with open(os.path.join(tmp, "bmp.cnf"), "w") as f:
            f.write("[req]\ndistinguished_name = dn\nstring_mask = MASK:0x800\n[dn]\n")
        openssl("req", "-new", "-x509", "-key", "k.pem", "-config", "bmp.cnf", "-utf8", "-subj", "/CN=JOSÉ ÑUÑO",
                "-days", "30", "-outform", "DER", "-out", "bmp.der", cwd=tmp)
        with open(os.path.join(tmp, "bmp.der"), "rb") as f:
            put(t, "certificate-bmp", f.read(), 1)
        for name, extra in [("fast", ["-noiter", "-nomaciter"]), ("default", []), ("legacy", ["-legacy"]),
                            ("key-only", ["-noiter", "-nomaciter", "-nocerts"])]:
            args = ["pkcs12", "-export", "-inkey", "k.pem", "-passout", "pass:clave-firma", "-out", f"{name}.p12"]
            if "-nocerts" not in extra:
                args += ["-in", "c.pem"]
            openssl(*args, *extra, cwd=tmp)
            with open(os.path.join(tmp, f"{name}.p12"), "rb") as f:
                stores[name] = f.read()
            put(t, f"store-{name}", b"clave-firma\n" + stores[name], 0)
        put(t, "store-wrong-pass", b"otra\n" + stores["fast"], 0)
    for i, name in enumerate(["firma.p12", "../../x.p12", "a/b:c*?.p12", ".", "..", "  ", "\x01\x7f", "é" * 200 + ".p12"]):
        put(t, f"name-{i}", name, 2)
    return stores["fast"]


def settings_files():
    t = "settings_files_fuzz"
    profiles = {"active": "company_9", "profiles": [
        {"slug": "principal", "name": "Principal", "file": "merquelia.db"},
        {"slug": "company_9", "name": "Empresa Tienda Ana", "file": "databases/merquelia_company_9.db"}]}
    put(t, "profiles", json.dumps(profiles, indent=2), 0)
    put(t, "profiles-absolute", compact({"active": "x", "profiles": [{"slug": "x", "name": "X", "file": "/tmp/x.db"}]}), 0)
    put(t, "profiles-no-active", compact({"profiles": []}), 0)
    keys = {"version": 1, "companies": {
        "9": {"key": "k" * 43, "device_id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "base_url": "https://nube.example/",
              "registered_at": "2026-05-01T10:00:00+00:00", "confirmed": True},
        "10": {"key": "v1:AAAA", "device_id": "d", "base_url": "https://otra/", "registered_at": "x",
               "confirmed": False}}}
    put(t, "support-keys", compact(keys), 1)
    put(t, "support-keys-version-2", compact(dict(keys, version=2)), 1)
    put(t, "support-keys-not-utf8", b'{"version":1,"companies":{"\xff":{}}}', 1)
    store = {"queue": [{"id": "3f2c1e4a-5b6d-4c7e-8f90-a1b2c3d4e5f6", "at": 1779999000, "company": 9,
                        "device": "d", "base": "https://nube.example/",
                        "report": {"kind": "crash", "log_excerpt": "línea 1\nlínea 2", "fingerprint": "f"}}],
             "crash_stamp": "s", "fingerprints": {"9:d:f": 1779999000}, "daily": {"9:d:20599": 3},
             "sent": {"9:d": {"at": "2026-05-01T10:00:00+00:00", "kind": "automatic"}},
             "profiles": {"/data/merquelia.db": {"company": 9, "device": "d", "base": "https://nube.example/"}},
             "streaks": {"9:d": {"count": 2, "first": 1779990000}}}
    put(t, "reports", compact(store), 2)
    put(t, "reports-broken", compact(store)[:-3], 2)
    item = {"id": 3, "revision": "ab" * 32, "title": "Mantenimiento", "body": "El sábado",
            "action_label": "Ver", "action_url": "https://merquelia.example/aviso", "image_url": None,
            "expires_on": "2026-07-01", "expires_at": "2026-07-01T05:00:00Z", "received_at": "2026-06-01T10:00:00Z",
            "read": False, "active": False}
    put(t, "announcements", compact({"items": [item], "current_revision": "ab" * 32,
                                     "last_checked_at": "2026-06-01T10:00:00Z"}), 3)
    put(t, "announcements-odd-link", compact({"items": [dict(item, action_url="javascript:alert(1)")] * 7}), 3)
    put(t, "announcements-torn", compact({"items": [item]})[:-5], 3)


def file_checks():
    t = "file_checks_fuzz"
    db = tiny_database()
    put(t, "database", struct.pack(">Q", len(db)) + db[:100], 0)
    put(t, "database-torn", struct.pack(">Q", len(db) - 100) + db[:100], 0)
    put(t, "huge-text", struct.pack(">Q", 4 << 30) + b"no es una base de datos", 0)
    put(t, "empty", struct.pack(">Q", 0), 0)
    for name, text in (("uuid", "0F8FAD5B-D9CB-469F-A165-70867728950E"), ("uuid-braces", "{0f8fad5bd9cb469fa16570867728950e}"),
                       ("uuid-urn", " urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e\n"), ("uuid-bad", "0f8fad5b-d9cb")):
        put(t, name, text, 1)
    put(t, "identity-file", "0f8fad5b-d9cb-469f-a165-70867728950e\n", 2)
    put(t, "identity-file-garbage", b"\xff\xfe", 2)


def answer_readers():
    t = "answer_readers_fuzz"
    put(t, "annulment", compact({"success": True, "message": "Factura anulada"}), 0)
    put(t, "annulment-blank", compact({"success": False, "message": " ", "error": ""}), 0)
    put(t, "annulment-error", compact({"success": False, "error": "No autorizada"}), 0)
    put(t, "tax-codes", compact({"data": [
        {"id": 3, "code": "312", "percentage": 1.75, "type": "renta", "name": "Transferencia de bienes"},
        {"id": "4", "code": "725"}, {"id": 9223372036854775808}, {"id": 5, "percentage": "2.5"}]}), 1)
    put(t, "tax-codes-refused", compact({"error": "", "message": "Sin permiso"}), 1)
    put(t, "reverb", compact({"reverb": {"key": "k", "kitchen_key": "kk", "host": "ws.example", "port": 6001,
                                        "scheme": "https"}}), 2)
    put(t, "reverb-odd", compact({"reverb": {"key": 5, "host": "h", "port": 6001.0}}), 2)
    put(t, "reverb-none", "[]", 2)
    put(t, "ruc", compact({"data": {"razonSocial": "ANDES CIA. LTDA.", "ruc": "0991234567001"}}), 3)
    put(t, "cedula", compact({"nombre": "ANA PEREZ", "cedula": "1712345678"}), 3)
    put(t, "sri-buyer", compact({"encontrado": True, "razonSocial": " ", "nombre": "Ana"}), 3)
    put(t, "lookup-error", compact({"data": {"razonSocial": "X", "error": "no"}, "z": [1, {"b": 2, "a": 1}]}), 3)
    pin_user = {"id": 41, "name": "Ana Pérez", "email": "ana@example.com", "user_type": "owner",
                "pin_hash": "$2b$04$abcdefghijklmnopqrstuu", "pin_lookup": "l-1", "orders_context": {"zona": "sur"}}
    put(t, "pin", "200\n" + compact({"user": pin_user}), 4)
    put(t, "pin-no-hash", "200\n" + compact({"user": dict(pin_user, pin_hash=5)}), 4)
    put(t, "pin-refused", "422\n" + compact({"errors": {"pin": ["PIN repetido"]}}), 4)
    put(t, "pin-blank-message", "401\n" + compact({"message": ""}), 4)
    put(t, "users", "200\n" + compact({"synced": [{"local_id": 7, "status": "synced", "cloud_user_id": 70},
                                                  {"local_id": "8", "status": "synced"}, {"local_id": 9}]}), 5)
    put(t, "users-refused", b"500\n\xffInternal", 5)
    put(t, "company-info", "200\n" + compact({"id": 9, "legal_name": "Comercial Ana S.A.", "ruc": "0991234567001"}), 6)
    put(t, "company-info-refused", "404\n" + compact({"message": ""}), 6)
    put(t, "ruc-upload", "201\n" + compact({"id": 12, "ruc": "0991234567001"}), 8)
    put(t, "ruc-upload-no-id", "200\n" + compact({"id": 18446744073709551615}), 8)
    put(t, "ruc-upload-refused", "422\n" + compact({"message": "\u200b\ufeff"}), 8)
    put(t, "ruc-upload-page", b"502\n<html>Bad gateway</html>", 8)
    put(t, "invoice-email", compact({"message": "Correo en cola", "delivery_delegated": True}), 9)
    put(t, "invoice-email-blank", compact({"message": " \u200b", "delivery_delegated": "si"}), 9)
    put(t, "invoice-email-list", "[]", 9)
    put(t, "channel-ack-refused", "409\n" + compact({"message": "Revisión desactualizada"}), 10)
    put(t, "channel-ack-blank", "500\n" + compact({"message": "\ufeff"}), 10)
    put(t, "channel-ack-odd-status", b"999\n\xff", 10)
    put(t, "invoice-status", "200\n" + compact({"data": {"estado_recepcion": "RECIBIDA",
                                                           "estado_autorizacion": "AUTORIZADO",
                                                           "clave_acceso": "0" * 49, "mensajes": []}}), 11)
    put(t, "invoice-status-refused", "422\n" + compact({"message": "\u200b", "errors": {"clave": [" "]}}), 11)
    put(t, "invoice-status-page", b"503\n<!doctype html><title>Mantenimiento</title>", 11)

    def ipp_attribute(tag, name, value):
        name = name.encode()
        value = value if isinstance(value, bytes) else value.encode()
        return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value

    def ipp_answer(*jobs):
        out = struct.pack(">BBHI", 2, 0, 0, 1) + b"\x01" + ipp_attribute(0x47, "attributes-charset", "utf-8")
        for job in jobs:
            out += b"\x02" + b"".join(job)
        return out + b"\x03"

    processing = [ipp_attribute(0x23, "job-state", struct.pack(">i", 5)),
                  ipp_attribute(0x21, "job-impressions-completed", struct.pack(">i", 0)),
                  ipp_attribute(0x41, "job-printer-state-message", "Connecting to printer."),
                  ipp_attribute(0x44, "job-printer-state-reasons", "connecting-to-device"),
                  ipp_attribute(0x44, "", "none")]
    printed = [ipp_attribute(0x23, "job-state", struct.pack(">i", 5)),
               ipp_attribute(0x21, "job-impressions-completed", struct.pack(">i", 1))]
    put(t, "scheduler-job", ipp_answer(processing), 7)
    put(t, "scheduler-jobs", ipp_answer(processing, printed), 7)
    put(t, "scheduler-odd-kinds", ipp_answer([ipp_attribute(0x41, "job-state", "5"),
                                              ipp_attribute(0x23, "job-printer-state-message", struct.pack(">i", 3))]), 7)


def device_readers():
    t = "device_readers_fuzz"
    # The scale's stream: the first byte sets the size of each read.
    put(t, "scale-stable-kg", b"\x05" + b"\x02S00  1.250kg\x03\x02US   0.500 kg\x03", 0)
    put(t, "scale-pounds-split", b"\x01" + b"\x02ST,GS,+  2.20lb\x03\x02" + b"9" * 40, 0)
    put(t, "scale-unterminated", b"\x3f" + b"\x02" + b"1" * 5000 + b"kg", 0)
    put(t, "scale-negative-and-bytes", b"\x07" + b"\x02-0.100kg\x03\xff\xfekg\x03\x03\x03", 0)
    # An SRI document: its content type, a line feed, its body.
    xml = "<?xml version=\"1.0\"?><autorizacion><estado>AUTORIZADO</estado><nombre>Pe\u00f1a</nombre></autorizacion>"
    put(t, "sri-utf8", "application/xml; charset=UTF-8\n" + xml, 1)
    put(t, "sri-latin1", b"text/xml; charset=\"ISO-8859-1\"\n" + xml.encode("latin-1"), 1)
    put(t, "sri-utf16", b"application/xml;charset=utf-16\n" + xml.encode("utf-16"), 1)
    put(t, "sri-bad-utf8", b"application/xml\n<a>\xc3\x28</a>", 1)
    put(t, "sri-unknown-charset", "text/xml; charset=x-desconocido\n<a/>", 1)
    # A stored RIDE: a data URL, bare base64, blanks around.
    put(t, "ride-data-url", "data:application/pdf;base64,JVBERi0xLjQK", 2)
    put(t, "ride-bare", "  JVBERi0xLjQK\u3000", 2)
    put(t, "ride-commas", ",,,", 2)
    # A work order photo.
    put(t, "photo-png", "data:image/png;base64,iVBORw0KGgo=", 3)
    put(t, "photo-svg-plus", "data:image/svg+xml;base64,PHN2Zz4=", 3)
    put(t, "photo-not-base64", "data:image/png;base64,<script>", 3)
    put(t, "photo-text", "data:text/plain;base64,aG9sYQ==", 3)
    # The machine identifier file.
    put(t, "machine-id", "4c4c4544004d3510804bb4c04f4e4d32\n", 4)
    put(t, "machine-id-long", "f" * 300, 4)
    put(t, "machine-id-empty", "", 4)


def main():
    text_rules()
    record_text()
    command_args()
    lan_http()
    pull_page()
    bootstrap()
    cloud_answer()
    p12 = signature_files()
    backup_package(p12)
    images()
    settings_files()
    file_checks()
    answer_readers()
    device_readers()


if __name__ == "__main__":
    sys.exit(main())
