#!/usr/bin/python3
# Independent reading of an authorised XML with xml.etree: the third-level
# values an invoice ("sales") or credit note keeps, and the detail count.
# Prints one JSON object, or "null" when etree cannot read it.
import json
import sys
import xml.etree.ElementTree as ET

path, table = sys.argv[1], sys.argv[2]
invoice = table == "sales"
info, total = ("infoFactura", "importeTotal") if invoice else ("infoNotaCredito", "valorModificacion")
wanted = {("infoTributaria", c) for c in ("ruc", "estab", "ptoEmi", "codDoc", "secuencial", "claveAcceso")}
wanted |= {(info, c) for c in (total, "totalSinImpuestos", "identificacionComprador")}
if invoice:
    wanted.add(("infoFactura", "totalDescuento"))
try:
    root = ET.parse(path).getroot()
except ET.ParseError:
    print("null")
    sys.exit(0)
out = {}
for child in root:
    for grandchild in child:
        if (child.tag, grandchild.tag) in wanted:
            out[child.tag + "/" + grandchild.tag] = grandchild.text or ""
    if child.tag == "detalles":
        out["details"] = str(sum(1 for d in child if d.tag == "detalle"))
print(json.dumps(out, ensure_ascii=False, sort_keys=True))
