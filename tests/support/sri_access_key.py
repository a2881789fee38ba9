#!/usr/bin/python3
# SRI access keys (clave de acceso) for test fixtures, made independently of
# the program: 48 digits and a modulo-11 check digit (weights 2..7 from the
# right; 11 gives 0, 10 gives 1).
# Each input line: ddmmyyyy doc_type ruc env estab pto secuencial
import sys


def check_digit(digits):
    total, weight = 0, 2
    for d in reversed(digits):
        total += int(d) * weight
        weight = 2 if weight == 7 else weight + 1
    rest = 11 - total % 11
    return "0" if rest == 11 else "1" if rest == 10 else str(rest)


for line in sys.stdin:
    if not line.strip():
        continue
    date, doc_type, ruc, env, estab, pto, seq = line.split()
    body = f"{date}{doc_type}{ruc}{env}{estab}{pto}{int(seq):09d}12345678" + "1"
    assert len(body) == 48 and body.isdigit(), body
    print(body + check_digit(body))
