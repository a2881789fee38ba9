#!/usr/bin/python3
# Reference answers of the reports, the movement card, the badge counters and
# the dashboard, worked out in Python from the raw rows of a database file:
# sqlite3 only reads the tables, every filter, grouping and sum is done here,
# local days through zoneinfo.
#
# Usage: report_oracle.py DB_FILE REQUESTS_JSON
# The requests: {"zone": ..., "today": "YYYY-MM-DD", "empresa_id": n,
#                "calls": {name: {"command": ..., "args": {...}}}}
# Prints {name: answer} as JSON.
import datetime
import decimal
import json
import math
import re
import sqlite3
import sys
import zoneinfo

NON_STOCK_TYPES = ('service', 'servicio', '6', 'combo', 'ComboProducto', '7', '8', '11')

# ---- local days ----

RFC3339 = re.compile(r'^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$')
NO_OFFSET = [('%Y-%m-%dT%H:%M:%S', True), ('%Y-%m-%dT%H:%M', False), ('%Y-%m-%d %H:%M:%S', True),
             ('%Y-%m-%d %H:%M', False)]
NO_OFFSET_RE = [re.compile(r'^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$'), re.compile(r'^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$'),
                re.compile(r'^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$'), re.compile(r'^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$')]
ZONE = None


def date_key(text, width):
    if not isinstance(text, str):
        return None
    t = text.strip()
    m = RFC3339.match(t)
    if m:
        try:
            y, mo, d, h, mi, s = (int(m.group(i)) for i in range(1, 7))
            off = m.group(8)
            if off in ('Z', 'z'):
                delta = datetime.timedelta(0)
            else:
                sign = 1 if off[0] == '+' else -1
                delta = sign * datetime.timedelta(hours=int(off[1:3]), minutes=int(off[4:6]))
            wall = datetime.datetime(y, mo, d, h, mi, s)
            instant = (wall - delta).replace(tzinfo=datetime.timezone.utc)
            if m.group(7):
                instant += datetime.timedelta(microseconds=int(float(m.group(7)) * 1e6))
            midnight = (h, mi, s) == (0, 0, 0) and not m.group(7)
            day = instant if midnight else instant.astimezone(ZONE)
            return day.strftime('%Y-%m-%d' if width == 10 else '%Y-%m')
        except ValueError:
            pass
    for (pattern, _), shape in zip(NO_OFFSET, NO_OFFSET_RE):
        if not shape.match(t):
            continue
        try:
            wall = datetime.datetime.strptime(t, pattern)
        except ValueError:
            continue
        if wall.time() == datetime.time(0, 0, 0):
            day = wall
        else:
            day = wall.replace(tzinfo=datetime.timezone.utc).astimezone(ZONE)
        return day.strftime('%Y-%m-%d' if width == 10 else '%Y-%m')
    return t[:width]


def local_day(text):
    return date_key(text, 10)


def local_month(text):
    return date_key(text, 7)


def in_range(text, lo, hi):
    day = local_day(text)
    return day is not None and lo <= day <= hi


# ---- the raw rows ----

DB = None
TABLES = {}


def table(name):
    if name not in TABLES:
        cur = DB.execute('SELECT * FROM ' + name + ' ORDER BY rowid')
        cols = [c[0] for c in cur.description]
        TABLES[name] = [dict(zip(cols, r)) for r in cur.fetchall()]
    return TABLES[name]


def first(rows, **match):
    for r in rows:
        if all(r.get(k) == v and v is not None for k, v in match.items()):
            return r
    return None


def coalesce(*values):
    for v in values:
        if v is not None:
            return v
    return None


def nz(v):
    return 0 if v is None else v


def is_service_type(text):
    if not isinstance(text, str):
        return False
    t = text.strip()
    return t == '6' or t.lower() in ('servicio', 'service')


# ---- document pieces ----

def fixed(value, decimals):
    return '%.*f' % (decimals, value)


# ---- money: every amount counts as its cents, summed as whole numbers ----

def cents(value):
    # The amount's shortest decimal form (repr), halves away from zero.
    exact = decimal.Decimal(repr(float(value))) * 100
    return int(exact.quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))


def amount(c):
    return c / 100


def money_sum(values):
    return amount(sum(cents(v) for v in values))


def money_minus(a, b):
    return amount(cents(a) - cents(b))


def money(value):
    c = cents(value)
    whole_part, rest = divmod(abs(c), 100)
    return '%s%d.%02d' % ('-' if c < 0 else '', whole_part, rest)


def whole(value):
    return fixed(value, 0)


def percent(value):
    return fixed(value, 1) + '%'


def column(kind, align, semaphore=None):
    c = {'kind': kind, 'align': align}
    if semaphore:
        red, amber, invert = semaphore
        c['semaphore'] = {'red_below': red, 'amber_below': amber}
        if invert is not None:
            c['semaphore']['invert'] = invert
    return c


def card(label, value, hint, tone):
    c = {'label': label, 'value': value, 'tone': tone}
    if hint is not None:
        c['hint'] = hint
    return c


def document(title, columns, rows, total, cards=None, meta=None, note=None):
    d = {'title': title, 'columns': columns, 'rows': rows, 'total': total}
    if cards:
        d['cards'] = cards
    if meta:
        d['column_meta'] = meta
    if note is not None:
        d['note'] = note
    return d


def group(rows, key):
    groups = {}
    for r in rows:
        groups.setdefault(key(r), []).append(r)
    return groups


# ---- the economic lines ----

def economic_cost(qty, unit_cost, line_cost, line_qty, catalog, operator, operator_value, sign):
    if line_cost is not None:
        cost = qty * line_cost / line_qty if line_qty > 0 else line_cost
        scaled = cost * 1000000
        cost = math.copysign(math.floor(abs(scaled) + 0.5), scaled) / 1000000
    elif unit_cost is not None and unit_cost > 0:
        cost = qty * unit_cost
    else:
        c = catalog
        if operator is not None and operator_value is not None and len(operator) == 1 and operator_value > 0:
            if operator == '*':
                c = c * operator_value
            elif operator == '/':
                c = c / operator_value
        cost = qty * c
    return float(cost * sign)


def unit(remote_id):
    return first(table('units_local'), remote_id=remote_id) if remote_id is not None else None


def product_of(remote_id, empresa_id):
    return first(table('products_local'), remote_id=remote_id, empresa_id=empresa_id)


def economic_lines(empresa_id, lo, hi, gross):
    out = []
    sales = {s['local_id']: s for s in table('sales')}
    for sd in table('sale_details'):
        s = sales.get(sd['sale_local_id'])
        if not s or s['empresa_id'] != sd['empresa_id'] or s['empresa_id'] != empresa_id or s['deleted_at'] is not None:
            continue
        if not in_range(s['date'], lo, hi):
            continue
        p = product_of(sd['product_id'], sd['empresa_id'])
        u = unit(sd['sale_unit_id'])
        if sd['line_cost'] is None:
            revenue = sd['total_price'] if gross else coalesce(sd['snapshot_subtotal'], sd['total'])
        else:
            revenue = coalesce(sd['snapshot_subtotal'], sd['total'])
            if sd['line_cost_includes_tax'] == 1:
                revenue += nz(coalesce(sd['snapshot_tax'], sd['tax_net']))
        line_type = (nz_text(sd['type_product']) if sd['line_cost'] is None
                     else coalesce(sd['type_product'], p and p['type_product'], ''))
        out.append({
            'sale_local_id': sd['sale_local_id'], 'empresa_id': sd['empresa_id'], 'product_id': sd['product_id'],
            'product_name': sd['product_name'], 'quantity': sd['quantity'], 'economic_date': s['date'],
            'original_gross': sd['total_price'], 'economic_revenue': revenue,
            'economic_cost': economic_cost(sd['quantity'], sd['unit_cost'], sd['line_cost'],
                                           coalesce(sd['line_cost_quantity'], sd['quantity']),
                                           nz(p and p['cost']), u and u['operator'], u and u['operator_value'], 1),
            'is_service': is_service_type(line_type),
            'uses_catalog': 1 if sd['line_cost'] is None and nz(sd['unit_cost']) <= 0 else 0})
    returns = {r['local_id']: r for r in table('sale_returns_local')}
    for rd in table('sale_return_details_local'):
        sr = returns.get(rd['sale_return_local_id'])
        if not sr or sr['empresa_id'] != empresa_id or sr['deleted_at'] is not None:
            continue
        s = sales.get(sr['sale_local_id'])
        if not s or s['empresa_id'] != sr['empresa_id'] or s['deleted_at'] is not None:
            continue
        if not in_range(sr['date'], lo, hi):
            continue
        sd = returned_line(sr, rd)
        p = product_of(rd['product_id'], sr['empresa_id'])
        u = unit(coalesce(sd and sd['sale_unit_id'], rd['sale_unit_id']))
        sdv = sd or {}
        line_cost = sdv.get('line_cost')
        includes = sdv.get('line_cost_includes_tax')
        gross_return = (line_cost is None or nz(includes) == 1) if gross else nz(includes) == 1
        revenue = -(rd['total'] if gross_return else round2(rd['total'] / (1 + nz(rd['tax_net']) / 100.0)))
        cost_type = coalesce(sdv.get('type_product'), p and p['type_product'], '')
        sign = -1 if (not is_service_type(cost_type) and coalesce(sr['restock_inventory'], 1) == 1
                      and coalesce(sr['return_condition'], 'saleable') == 'saleable') else 0
        line_type = nz_text(sdv.get('type_product')) if line_cost is None else cost_type
        out.append({
            'sale_local_id': sr['sale_local_id'], 'empresa_id': sr['empresa_id'], 'product_id': rd['product_id'],
            'product_name': coalesce(sdv.get('product_name'), p and p['name']), 'quantity': -rd['quantity'],
            'economic_date': sr['date'], 'original_gross': 0, 'economic_revenue': revenue,
            'economic_cost': economic_cost(rd['quantity'], sdv.get('unit_cost'), line_cost,
                                           coalesce(sdv.get('line_cost_quantity'), sdv.get('quantity'),
                                                    rd['quantity']),
                                           nz(p and p['cost']), u and u['operator'], u and u['operator_value'], sign),
            'is_service': is_service_type(line_type),
            'uses_catalog': 1 if line_cost is None and nz(sdv.get('unit_cost')) <= 0 else 0})
    return out


def nz_text(v):
    return '' if v is None else v


def round2(x):
    # Only reached with values that divide exactly in the fixtures.
    return round(x, 2)


def returned_line(sr, rd):
    lines = [l for l in table('sale_details')
             if l['sale_local_id'] == sr['sale_local_id'] and l['empresa_id'] == sr['empresa_id']
             and l['product_id'] == rd['product_id']]
    for l in lines:
        if l['local_id'] == rd['sale_detail_local_id']:
            return l
    same_unit = [l for l in lines if l['sale_unit_id'] == rd['sale_unit_id']]
    return same_unit[0] if len(same_unit) == 1 else None


def sales_of(empresa_id, lo, hi):
    return [s for s in table('sales')
            if s['empresa_id'] == empresa_id and s['deleted_at'] is None and in_range(s['date'], lo, hi)]


def economic_totals(empresa_id, lo, hi):
    lines = economic_lines(empresa_id, lo, hi, True)
    grand = sum(cents(s['grand_total']) for s in sales_of(empresa_id, lo, hi))
    revenue = grand + sum(cents(l['economic_revenue']) - cents(l['original_gross']) for l in lines)
    return amount(revenue), money_sum(l['economic_cost'] for l in lines)


def lines_of_live_sales(lines, empresa_id, lo, hi):
    sales = {s['local_id']: s for s in table('sales')}
    out = []
    for l in lines:
        s = sales.get(l['sale_local_id'])
        if s and s['empresa_id'] == empresa_id and s['deleted_at'] is None and in_range(l['economic_date'], lo, hi):
            out.append(l)
    return out


# ---- report types ----

def sale_lines(empresa_id, lo, hi):
    sales = {s['local_id']: s for s in sales_of(empresa_id, lo, hi)}
    return [(sd, sales[sd['sale_local_id']]) for sd in table('sale_details') if sd['sale_local_id'] in sales]


def report_taxes(e, lo, hi, params):
    groups = group(sales_of(e, lo, hi), lambda s: s['tax_rate'])
    rows, total = [], 0
    for rate in sorted(groups):
        base = money_sum(s['sub_total'] for s in groups[rate])
        tax = money_sum(s['tax_net'] for s in groups[rate])
        cell = (whole(rate) if math.floor(rate) == rate else fixed(rate, 2)) + '%'
        rows.append([cell, money(base), money(tax)])
        total += cents(tax)
    return document('IVA por tarifa', ['Tarifa', 'Base imponible', 'IVA'], rows, amount(total),
                    meta=[column('text', 'left'), column('money', 'right'), column('money', 'right')])


def report_expenses(e, lo, hi, params):
    live = [x for x in table('expenses_local')
            if x['empresa_id'] == e and x['deleted_at'] is None and in_range(x['date'], lo, hi)]
    out = []
    for cat, xs in group(live, lambda x: x['expense_category_id']).items():
        c = first(table('expense_categories_local'), remote_id=cat)
        out.append((c['name'] if c else 'Sin categoría', money_sum(x['amount'] for x in xs)))
    out.sort(key=lambda r: -r[1])
    return document('Gastos por categoría', ['Categoría', 'Total'], [[n, money(a)] for n, a in out],
                    money_sum(a for _, a in out), meta=[column('text', 'left'), column('money', 'right')])


def report_sales_by_user(e, lo, hi, params):
    out = []
    for user, ss in group(sales_of(e, lo, hi), lambda s: s['user_id']).items():
        u = first(table('desktop_users'), remote_id=user)
        name = u['name'] if u else (None if user is None else 'Usuario ' + str(user))
        if name is None:
            continue
        out.append((name, len(ss), money_sum(s['grand_total'] for s in ss)))
    out.sort(key=lambda r: -r[2])
    return document('Ventas por cajero', ['Cajero', 'N° Ventas', 'Total'],
                    [[n, str(c), money(a)] for n, c, a in out], money_sum(r[2] for r in out),
                    meta=[column('text', 'left'), column('int', 'right'), column('money', 'right')])


def report_sales_by_payment(e, lo, hi, params):
    sales = {s['local_id'] for s in sales_of(e, lo, hi)}
    pays = [p for p in table('payment_sales') if p['sale_local_id'] in sales and p['deleted_at'] is None]
    out = []
    for method, ps in group(pays, lambda p: p['payment_method_id']).items():
        m = first(table('payment_methods_local'), remote_id=method)
        out.append((m['name'] if m else '—', len({p['sale_local_id'] for p in ps}),
                    money_sum(p['montant'] for p in ps)))
    out.sort(key=lambda r: -r[2])
    return document('Ventas por forma de pago', ['Forma de pago', 'N° Ventas', 'Total'],
                    [[n, str(c), money(a)] for n, c, a in out], money_sum(r[2] for r in out),
                    meta=[column('text', 'left'), column('int', 'right'), column('money', 'right')])


def product_filters_pass(p, params):
    for key in ('category_id', 'brand_id', 'type_product'):
        if params.get(key) is not None and not (p and p[key] == params[key]):
            return False
    return True


def report_top_products(e, lo, hi, params):
    word = coalesce(params.get('metric'), params.get('sort'), 'cantidad')
    by_amount = word == 'monto'
    picked = []
    for sd, s in sale_lines(e, lo, hi):
        p = first(table('products_local'), remote_id=sd['product_id'])
        if not product_filters_pass(p, params):
            continue
        picked.append(sd)
    out = []
    for _, lines in group(picked, lambda sd: sd['product_id']).items():
        out.append((coalesce(lines[0]['product_name'], 'Producto'), sum(l['quantity'] for l in lines),
                    money_sum(l['total_price'] for l in lines)))
    out.sort(key=lambda r: -(r[2] if by_amount else r[1]))
    out = out[:100]
    q = sum(r[1] for r in out)
    m = money_sum(r[2] for r in out)
    base = m if by_amount else q
    label = 'monto' if by_amount else 'cantidad'
    value = (lambda r: r[2]) if by_amount else (lambda r: r[1])
    top_ten = sum(value(r) for r in out[:10])
    rows = [[n, whole(qty), money(a), fixed(value((n, qty, a)) / base * 100 if base > 0 else 0.0, 1)]
            for n, qty, a in out]
    cards = [card('SKUs vendidos', str(len(out)), None, 'neutral'),
             card('Top 10 por ' + label, percent(top_ten / base * 100 if base > 0 else 0.0), 'del total del período',
                  'neutral'),
             card('Total vendido', money(m), None, 'good')]
    return document('Productos más vendidos (por ' + label + ')', ['Producto', 'Cantidad', 'Monto', '% Part.'], rows, m,
                    cards, [column('text', 'left'), column('int', 'right'), column('money', 'right'),
                            column('bar', 'right')])


def report_promotions(e, lo, hi, params):
    lines = [sd for sd, _ in sale_lines(e, lo, hi)
             if sd['promotion_name'] is not None and sd['promotion_name'].strip(' ') != '']
    out = []
    for name, ls in group(lines, lambda sd: sd['promotion_name']).items():
        out.append((name, len({l['sale_local_id'] for l in ls}), sum(l['quantity'] for l in ls),
                    money_sum(nz(l['discount_net']) for l in ls), money_sum(l['total_price'] for l in ls)))
    out.sort(key=lambda r: -r[3])
    return document('Promociones aplicadas', ['Promoción', 'N° Ventas', 'Unidades', 'Descontado', 'Vendido'],
                    [[n, str(c), fixed(u, 2), money(d), money(v)] for n, c, u, d, v in out],
                    money_sum(r[3] for r in out),
                    meta=[column('text', 'left'), column('int', 'right'), column('text', 'right'),
                          column('money', 'right'), column('money', 'right')])


def report_fe_invoices(e, lo, hi, params):
    docs = []
    clients = table('clients_local')
    for s in table('sales'):
        if s['empresa_id'] != e or s['receipt_type'] not in ('01', '03') or not in_range(s['date'], lo, hi):
            continue
        if s['deleted_at'] is not None and s['sri_state'] not in ('ANULADO', 'RECHAZADO', 'NO_ENCONTRADO'):
            continue
        if s['client_local_id'] is not None:
            c = first(clients, local_id=s['client_local_id'])
        else:
            c = client_by_cloud_id(s['client_id'], s['empresa_id'])
        number = coalesce(s['doc_name'],
                          None if s['sri_secuencial'] is None else '001-001-%09d' % s['sri_secuencial'],
                          s['remote_ref'], s['local_id'])
        docs.append([local_day(s['date']), 'Factura' if s['receipt_type'] == '01' else 'Liq. Compra', number,
                     c['name'] if c else 'Consumidor Final', coalesce(c and c['dni'], ''), s['sub_total'],
                     s['tax_net'], s['grand_total'], coalesce(s['sri_state'], 'PENDIENTE'),
                     coalesce(s['numero_autorizacion'], '')])
    for r in table('sale_returns_local'):
        if r['empresa_id'] != e or r['receipt_type'] not in ('04', '05') or not in_range(r['date'], lo, hi):
            continue
        c = client_by_cloud_id(r['client_id'], r['empresa_id'])
        docs.append([local_day(r['date']), 'Nota Crédito' if r['receipt_type'] == '04' else 'Nota Débito',
                     coalesce(r['ref'], r['local_id']), c['name'] if c else 'Consumidor Final',
                     coalesce(c and c['dni'], ''), r['sub_total'], r['tax_net'], r['grand_total'], 'EMITIDO', ''])
    docs.sort(key=lambda d: (d[0], d[2]), reverse=True)
    total, annulled, pending, rows = 0, 0, 0, []
    for d in docs:
        if d[8] in ('AUTORIZADO', 'EMITIDO'):
            total += cents(d[7])
        elif d[8] == 'ANULADO':
            annulled += 1
        else:
            pending += 1
        shown = d[9] if len(d[9]) < 16 else d[9][:15] + '…'
        rows.append(d[:5] + [money(d[5]), money(d[6]), money(d[7]), d[8], shown])
    total = amount(total)
    cards = [card('Autorizado', '$' + money(total), 'AUTORIZADO + EMITIDO', 'good' if total > 0 else 'neutral'),
             card('Anulados', str(annulled), None, 'bad' if annulled > 0 else 'neutral'),
             card('Pendientes', str(pending), 'PENDIENTE / RECHAZADO', 'warn' if pending > 0 else 'neutral'),
             card('Total comprobantes', str(len(rows)), None, 'neutral')]
    return document('Comprobantes Electrónicos',
                    ['Fecha', 'Tipo', 'Número', 'Cliente', 'RUC/CI', 'Subtotal', 'IVA', 'Total', 'Estado',
                     'Autorización'], rows, total, cards,
                    [column('text', 'left')] * 5 + [column('money', 'right')] * 3 +
                    [column('status', 'left'), column('text', 'left')])


def row_margin(revenue, cost):
    return (revenue - cost) / revenue * 100 if revenue > 0 else 0.0


def margin_tone(m):
    return 'bad' if m < 10 else 'warn' if m < 25 else 'good'


def profit_tone(p):
    return 'good' if p >= 0 else 'bad'


MARGIN_SEMAPHORE = (10, 25, None)


def profit_lines(e, lo, hi):
    return lines_of_live_sales(economic_lines(e, lo, hi, True), e, lo, hi)


def report_profit(e, lo, hi, params):
    picked = []
    for l in profit_lines(e, lo, hi):
        p = product_of(l['product_id'], l['empresa_id'])
        if not product_filters_pass(p, params):
            continue
        if params.get('search') is not None:
            needle = ascii_lower(params['search'])
            if l['product_name'] is None or needle not in ascii_lower(l['product_name']):
                continue
        picked.append(l)
    out = []
    for _, ls in group(picked, lambda l: l['product_id']).items():
        out.append({'name': coalesce(ls[0]['product_name'], 'Producto'), 'quantity': sum(l['quantity'] for l in ls),
                    'revenue': money_sum(l['economic_revenue'] for l in ls),
                    'cost': money_sum(l['economic_cost'] for l in ls),
                    'catalog': max(l['uses_catalog'] for l in ls)})
    if params.get('sort') == 'margen':
        out.sort(key=lambda r: -((r['revenue'] - r['cost']) / r['revenue'] if r['revenue'] > 0 else -1.0))
    else:
        out.sort(key=lambda r: -(r['revenue'] - r['cost']))
    R = money_sum(r['revenue'] for r in out)
    P = money_sum(money_minus(r['revenue'], r['cost']) for r in out)
    M = P / R * 100 if R > 0 else 0.0
    T = sum(max(money_minus(r['revenue'], r['cost']), 0) for r in out[:5])
    S = T / P * 100 if P > 0 else 0.0
    rows = [[r['name'], whole(r['quantity']), money(r['revenue']), money(r['cost']),
             money(money_minus(r['revenue'], r['cost'])),
             percent(row_margin(r['revenue'], r['cost']))] for r in out]
    note = None
    if any(r['catalog'] > 0 for r in out):
        note = ('Algunas filas usan el costo actual del catálogo (no el histórico de la venta). El costo histórico '
                'aplica solo a ventas registradas desde la última actualización.')
    return document('Utilidad por producto', ['Producto', 'Cant.', 'Venta', 'Costo', 'Utilidad', 'Margen %'], rows, P,
                    [card('Utilidad total', money(P), None, profit_tone(P)),
                     card('Margen ponderado', percent(M), None, margin_tone(M)),
                     card('Top 5 aportan', percent(S), 'de la utilidad total', 'neutral')],
                    [column('text', 'left'), column('int', 'right'), column('money', 'right'),
                     column('money', 'right'), column('money', 'right'),
                     column('percent', 'right', MARGIN_SEMAPHORE)], note)


def ascii_lower(text):
    return ''.join(ch.lower() if 'A' <= ch <= 'Z' else ch for ch in text)


def report_profit_by_category(e, lo, hi, params):
    by_brand = params.get('group') == 'marca'
    out = []
    lines = profit_lines(e, lo, hi)
    keyed = [(l, product_of(l['product_id'], l['empresa_id'])) for l in lines]
    col = 'brand_id' if by_brand else 'category_id'
    for key, pairs in group(keyed, lambda lp: lp[1][col] if lp[1] else None).items():
        p = pairs[0][1]
        g = first(table('brands' if by_brand else 'categories'), remote_id=key, empresa_id=p and p['empresa_id'])
        name = g['name'] if g else ('Sin marca' if by_brand else 'Sin categoría')
        out.append((name, len({pp['remote_id'] for _, pp in pairs if pp}), sum(l['quantity'] for l, _ in pairs),
                    money_sum(l['economic_revenue'] for l, _ in pairs), money_sum(l['economic_cost'] for l, _ in pairs)))
    out.sort(key=lambda r: -(r[3] - r[4]))
    R = money_sum(r[3] for r in out)
    P = money_sum(money_minus(r[3], r[4]) for r in out)
    M = P / R * 100 if R > 0 else 0.0
    label = 'Marca' if by_brand else 'Categoría'
    rows = [[n, str(k), whole(q), money(r), money(c), money(money_minus(r, c)), percent(row_margin(r, c))]
            for n, k, q, r, c in out]
    return document('Utilidad por ' + label.lower(), [label, 'SKUs', 'Cant.', 'Venta', 'Costo', 'Utilidad',
                                                      'Margen %'], rows, P,
                    [card('Utilidad total', money(P), None, profit_tone(P)),
                     card(label + ' estrella', out[0][0] if out else '—', 'mayor utilidad', 'good'),
                     card('Margen ponderado', percent(M), None, margin_tone(M))],
                    [column('text', 'left'), column('int', 'right'), column('int', 'right'), column('money', 'right'),
                     column('money', 'right'), column('money', 'right'),
                     column('percent', 'right', MARGIN_SEMAPHORE)])


def live_expenses(e, lo, hi):
    return [x for x in table('expenses_local')
            if x['empresa_id'] == e and x['deleted_at'] is None and in_range(x['date'], lo, hi)]


def report_business_summary(e, lo, hi, params):
    sales = sales_of(e, lo, hi)
    n = len(sales)
    iva = money_sum(s['tax_net'] for s in sales)
    v, c = economic_totals(e, lo, hi)
    g = money_sum(x['amount'] for x in live_expenses(e, lo, hi))
    u = money_minus(v, c)
    est = money_minus(u, g)
    gross_margin = u / v * 100 if v > 0 else 0.0
    net_margin = est / v * 100 if v > 0 else 0.0
    average = v / n if n >= 1 else 0.0
    categories = report_expenses(e, lo, hi, params)['rows']
    rows = [['Ventas brutas', money(v)], ['— Costo de ventas', money(c)],
            ['= Utilidad bruta', money(u) + ' (' + percent(gross_margin) + ')'], ['', '']]
    rows += [['  ' + name, amount] for name, amount in categories]
    rows += [['— Total gastos', money(g)], ['= Utilidad estimada', money(est) + ' (' + percent(net_margin) + ')'],
             ['', ''], ['IVA cobrado', money(iva)], ['Tickets', str(n)], ['Ticket promedio', money(average)]]
    note = ('Negocio rentable. Buen control de costos y gastos.' if net_margin > 30 else
            'Margen saludable. Revisa categorías con menor margen para mejorar.' if net_margin > 15 else
            'Rentable pero ajustado. Considera revisar costos de productos o niveles de gasto.' if net_margin > 0 else
            'Período con pérdida estimada. Revisa gastos y márgenes de tus productos.')
    return document('Resumen del negocio (P&L)', ['Concepto', 'Monto'], rows, est,
                    [card('Ventas netas', money(v), str(n) + ' tickets, ticket prom. ' + money(average), 'neutral'),
                     card('Utilidad bruta', money(u), 'Margen ' + percent(gross_margin), profit_tone(u)),
                     card('Gastos', money(g), None, 'warn'),
                     card('Utilidad estimada', money(est), 'Margen neto ' + percent(net_margin), profit_tone(est))],
                    [column('text', 'left'), column('money', 'right')], note)


def client_by_cloud_id(remote_id, empresa_id):
    # One client per document: the company's client with the cloud id.
    matches = [c for c in table('clients_local') if c['remote_id'] == remote_id and remote_id is not None
               and c['empresa_id'] == empresa_id]
    return min(matches, key=lambda c: c['local_id']) if matches else None


def order_client(w):
    if w['client_local_id'] is not None:
        return first(table('clients_local'), local_id=w['client_local_id'])
    if w['client_id'] is not None and w['client_id'] > 0:
        return client_by_cloud_id(w['client_id'], w['empresa_id'])
    return None


def live_orders(e):
    return [w for w in table('work_orders_local') if w['empresa_id'] == e and w['deleted_at'] is None]


def billed_orders(e, lo, hi):
    return [w for w in live_orders(e)
            if w['sale_local_id'] is not None and in_range(coalesce(w['end_date'], w['start_date']), lo, hi)]


def report_workshop_profit(e, lo, hi, params):
    rows, total = [], 0
    for w in sorted(billed_orders(e, lo, hi), key=lambda w: -w['number']):
        v = first(table('vehicles_local'), local_id=w['vehicle_local_id'])
        c = order_client(w)
        revenue = amount(cents(nz(w['sub_total'])))
        costs = [d['unit_cost'] * d['quantity'] for d in table('work_order_details_local')
                 if d['work_order_local_id'] == w['local_id'] and d['unit_cost'] is not None]
        cost = money_sum(costs)
        profit = money_minus(revenue, cost)
        margin = percent(profit / revenue * 100) if revenue != 0 else '—'
        rows.append(['OT-' + str(w['number']), coalesce(v and v['plate'], ''), coalesce(c and c['name'], ''),
                     money(revenue), money(cost), money(profit), margin])
        total += cents(profit)
    return document('Rentabilidad por orden de trabajo', ['N° OT', 'Placa', 'Cliente', 'Ingreso', 'Costo', 'Utilidad',
                                                          'Margen'], rows, amount(total),
                    meta=[column('text', 'left')] * 3 + [column('money', 'right')] * 3 + [column('text', 'right')])


def report_workshop_by_status(e, lo, hi, params):
    orders = [w for w in live_orders(e) if in_range(w['start_date'], lo, hi)]
    out = []
    for status, ws in group(orders, lambda w: w['status_local_id']).items():
        st = first(table('work_order_statuses_local'), local_id=status)
        out.append((st['name'] if st else 'Sin estado', len(ws), money_sum(w['grand_total'] for w in ws)))
    out.sort(key=lambda r: -r[2])
    return document('Órdenes de trabajo por estado', ['Estado', 'N° OT', 'Total'],
                    [[n, str(c), money(a)] for n, c, a in out], money_sum(r[2] for r in out),
                    meta=[column('text', 'left'), column('int', 'right'), column('money', 'right')])


def report_workshop_top_parts(e, lo, hi, params):
    orders = {w['local_id'] for w in live_orders(e) if in_range(w['start_date'], lo, hi)}
    lines = [d for d in table('work_order_details_local') if d['work_order_local_id'] in orders]
    out = []
    for (_, name, kind), ds in group(lines, lambda d: (d['product_id'], d['product_name'], d['type_product'])).items():
        out.append((coalesce(name, '—'), {'6': 'Servicio', '10': 'Personalizado'}.get(kind, 'Repuesto'),
                    sum(d['quantity'] for d in ds), money_sum(d['total'] for d in ds)))
    out.sort(key=lambda r: -r[3])
    out = out[:100]
    return document('Repuestos y servicios más usados', ['Ítem', 'Tipo', 'Cantidad', 'Total'],
                    [[n, k, fixed(q, 2), money(a)] for n, k, q, a in out], money_sum(r[3] for r in out),
                    meta=[column('text', 'left'), column('text', 'left'), column('int', 'right'),
                          column('money', 'right')])


def report_workshop_by_client(e, lo, hi, params):
    out = []
    keyed = [(w, order_client(w)) for w in billed_orders(e, lo, hi)]
    key = lambda wc: coalesce(wc[1] and wc[1]['local_id'], None if wc[0]['client_id'] is None
                              else str(wc[0]['client_id']), 'sc')
    for _, pairs in group(keyed, key).items():
        c = pairs[0][1]
        out.append((c['name'] if c else 'Sin cliente', len(pairs), money_sum(w['grand_total'] for w, _ in pairs)))
    out.sort(key=lambda r: -r[2])
    return document('Facturado por cliente (taller)', ['Cliente', 'N° OT', 'Total'],
                    [[n, str(c), money(a)] for n, c, a in out], money_sum(r[2] for r in out),
                    meta=[column('text', 'left'), column('int', 'right'), column('money', 'right')])


def stock_product(p, e):
    return (p['empresa_id'] == e and p['is_active'] == 1 and p['deleted_at'] is None)


def report_low_stock(e, lo, hi, params):
    warehouse = params.get('warehouse_id')
    scope = 'bodega seleccionada' if warehouse is not None else 'todas las bodegas'
    out = []
    for p in table('products_local'):
        if not stock_product(p, e) or p['stock_alert'] is None or not p['stock_alert'] > 0:
            continue
        if nz_text(p['type_product']) in NON_STOCK_TYPES:
            continue
        stock_rows = [pw for pw in table('product_warehouses_local')
                      if pw['product_id'] == p['remote_id'] and pw['empresa_id'] == p['empresa_id']]
        if warehouse is not None:
            stock_rows = [pw for pw in stock_rows if pw['warehouse_id'] == warehouse]
            if not stock_rows:
                continue
            stock = nz(stock_rows[0]['qte'])
        else:
            stock = sum(nz(pw['qte']) for pw in stock_rows) if stock_rows else 0
        if stock > p['stock_alert']:
            continue
        out.append((p['name'], nz_text(p['code']), stock, p['stock_alert'], p['stock_alert'] - stock, nz(p['cost'])))
    out.sort(key=lambda r: (-r[4], r[0]))
    critical = sum(1 for r in out if r[4] >= r[3])
    refill = money_sum(max(r[4], 0) * r[5] for r in out)
    rows = [[n, c, whole(s), whole(m), whole(d), money(max(d, 0) * cost)] for n, c, s, m, d, cost in out]
    return document('Productos con stock bajo mínimo', ['Producto', 'Código', 'Stock', 'Mínimo', 'Déficit',
                                                        'Costo reposición'], rows, sum(r[4] for r in out),
                    [card('Productos en alerta', str(len(out)), 'Listado en ' + scope, 'good' if not out else 'warn'),
                     card('Críticos (sin stock)', str(critical), 'déficit >= mínimo configurado',
                          'good' if critical == 0 else 'bad'),
                     card('Costo de reposición', money(refill), 'stock a reponer × costo',
                          'warn' if refill > 0 else 'neutral')],
                    [column('text', 'left'), column('text', 'left'), column('int', 'right'), column('int', 'right'),
                     column('int', 'right', (0, 9999, True)), column('money', 'right')],
                    'Comparado contra el campo `stock_alert` de cada producto. ' + scope + '.')


def stock_of(p):
    rows = [pw for pw in table('product_warehouses_local') if pw['product_id'] == p['remote_id']]
    return rows, sum(nz(pw['qte']) for pw in rows)


def report_inventory_value(e, lo, hi, params):
    out = []
    for p in table('products_local'):
        if not stock_product(p, e):
            continue
        rows, stock = stock_of(p)
        if not rows or not stock > 0:
            continue
        out.append((p['name'], stock, nz(p['cost'])))
    out.sort(key=lambda r: -(r[1] * r[2]))
    return document('Inventario valorizado', ['Producto', 'Stock', 'Costo', 'Valor'],
                    [[n, whole(s), money(c), money(s * c)] for n, s, c in out], money_sum(s * c for _, s, c in out),
                    meta=[column('text', 'left'), column('int', 'right'), column('money', 'right'),
                          column('money', 'right')])


def period_days(lo, hi):
    try:
        a = datetime.date.fromisoformat(lo)
        b = datetime.date.fromisoformat(hi)
    except ValueError:
        return None
    return (b - a).days + 1


def sold_in_period(e, lo, hi):
    sold = {}
    for sd, _ in sale_lines(e, lo, hi):
        sold[sd['product_id']] = sold.get(sd['product_id'], 0) + sd['quantity']
    return sold


def report_stock_alerts(e, lo, hi, params):
    length = period_days(lo, hi)
    if length is None:
        length = 30
    divisor = float(max(length, 1))
    sold = sold_in_period(e, lo, hi)
    out = []
    for p in table('products_local'):
        if not stock_product(p, e) or nz_text(p['type_product']) in NON_STOCK_TYPES:
            continue
        rows, stock = stock_of(p)
        qty = nz(sold.get(p['remote_id']))
        if not rows or not stock > 0 or not qty > 0:
            continue
        daily = qty / divisor
        cover = min(stock / daily, 9999) if daily > 0 else 9999
        out.append((p['name'], stock, daily, cover, nz(p['cost'])))
    out.sort(key=lambda r: r[3])
    out = [r for r in out if r[3] < 60]
    critical = [r for r in out if r[3] < 7]
    alert = [r for r in out if 7 <= r[3] < 30]
    risk = money_sum(r[1] * r[4] for r in critical)
    return document('Alertas de stock por agotarse', ['Producto', 'Stock', 'Venta/día', 'Días cob.', 'Valor en riesgo'],
                    [[n, fixed(s, 1), fixed(d, 2), whole(c), money(s * cost)] for n, s, d, c, cost in out], risk,
                    [card('Críticos (<7 días)', str(len(critical)), 'pueden agotarse esta semana',
                          'good' if not critical else 'bad'),
                     card('En alerta (7-30 días)', str(len(alert)), None, 'good' if not alert else 'warn'),
                     card('Capital en riesgo', money(risk), 'productos críticos', 'bad' if risk > 0 else 'good')],
                    [column('text', 'left'), column('int', 'right'), column('int', 'right'),
                     column('int', 'right', (7, 30, None)), column('money', 'right')],
                    'Referencia: ' + str(length) + ' días. Solo productos con cobertura < 60 días y ventas en el período.')


def report_dead_stock(e, lo, hi, params):
    sold = sold_in_period(e, lo, hi)
    live = {s['local_id']: s for s in table('sales') if s['empresa_id'] == e and s['deleted_at'] is None}
    out = []
    for p in table('products_local'):
        if not stock_product(p, e) or p['remote_id'] in sold:
            continue
        rows, stock = stock_of(p)
        if not rows or not stock > 0:
            continue
        days = [local_day(live[sd['sale_local_id']]['date']) for sd in table('sale_details')
                if sd['product_id'] == p['remote_id'] and sd['sale_local_id'] in live]
        last = max(days) if days else None
        if last is None:
            gap = 9999
        else:
            gap = int((datetime.date.fromisoformat(hi) - datetime.date.fromisoformat(last)).days)
        out.append((p['name'], stock, nz(p['cost']), last if last is not None else '—', gap))
    out.sort(key=lambda r: -(r[1] * r[2]))
    frozen = money_sum(r[1] * r[2] for r in out)
    critical = sum(1 for r in out if r[4] >= 90)
    return document('Stock muerto / capital congelado',
                    ['Producto', 'Stock', 'Costo', 'Última venta', 'Días sin vender', 'Valor inmovilizado'],
                    [[n, fixed(s, 1), money(c), l, str(g), money(s * c)] for n, s, c, l, g in out], frozen,
                    [card('Capital congelado', money(frozen), 'valor de stock sin rotación', 'warn'),
                     card('Productos sin rotación', str(len(out)), 'en el período', 'neutral'),
                     card('Críticos (>90 días)', str(critical), 'sin ninguna venta reciente',
                          'good' if critical == 0 else 'bad')],
                    [column('text', 'left'), column('int', 'right'), column('money', 'right'), column('text', 'left'),
                     column('int', 'right', (90, 30, True)), column('money', 'right')],
                    'Productos con stock > 0 pero sin ventas en el período. Ordenados por valor inmovilizado.')


def report_abc_inventory(e, lo, hi, params):
    by_profit = params.get('metric') == 'utilidad'
    label = 'utilidad' if by_profit else 'ventas'
    out = []
    for _, ls in group(profit_lines(e, lo, hi), lambda l: l['product_id']).items():
        out.append((coalesce(ls[0]['product_name'], 'Producto'), sum(l['quantity'] for l in ls),
                    money_sum(l['economic_revenue'] for l in ls), money_sum(l['economic_cost'] for l in ls)))
    out.sort(key=lambda r: -((r[2] - r[3]) if by_profit else r[2]))
    value = (lambda r: max(money_minus(r[2], r[3]), 0)) if by_profit else (lambda r: r[2])
    total = money_sum(value(r) for r in out)
    running, a_count, a_value, rows = 0, 0, 0, []
    for r in out:
        running += cents(value(r))
        share = amount(running) / total * 100 if total > 0 else 100.0
        cls = 'A' if share <= 80 else 'B' if share <= 95 else 'C'
        if cls == 'A':
            a_count += 1
            a_value += cents(value(r))
        rows.append([r[0], whole(r[1]), money(r[2]), money(r[2] - r[3]), percent(share), cls])
    a_value = amount(a_value)
    a_share = a_count / len(out) * 100 if out else 0.0
    return document('ABC de inventario (por ' + label + ')', ['Producto', 'Cant.', 'Venta', 'Utilidad', '% Acum.',
                                                              'Clase'], rows, total,
                    [card('SKUs clase A', str(a_count) + ' (' + whole(a_share) + '%)',
                          'generan ' + whole(a_value / total * 100 if total > 0 else 0.0) + '% de las ' + label,
                          'good'),
                     card('SKUs analizados', str(len(out)), None, 'neutral'),
                     card('Total ' + label, money(total), None, 'neutral')],
                    [column('text', 'left'), column('int', 'right'), column('money', 'right'),
                     column('money', 'right'), column('percent', 'right'), column('text', 'right')])


def expiry_window(params):
    if params.get('days') is not None:
        return min(max(params['days'], 1), 3650)
    settings = first(table('settings_snapshot'), id=1)
    days = settings and settings['expiry_notification_days']
    if days is None:
        return 30
    return min(max(days, 1), 365)


def report_expiring_products(e, lo, hi, params):
    mode = coalesce(params.get('filter_mode'), 'within_days')
    window = expiry_window(params)
    today = datetime.date.fromisoformat(TODAY)
    lots = []
    for pd in table('product_dates_local'):
        p = first(table('products_local'), remote_id=pd['product_id'], empresa_id=e)
        if (not p or not pd['qty'] > 0 or p['deleted_at'] is not None or pd['expiration_date'] is None
                or pd['expiration_date'] == '9999-12-31'):
            continue
        expiry = pd['expiration_date']
        chosen = (mode == 'all' or
                  (mode == 'within_days' and expiry <= (today + datetime.timedelta(days=window)).isoformat()) or
                  (mode == 'expired' and expiry < TODAY) or
                  (mode == 'date_range' and lo <= expiry <= hi))
        if not chosen or pd['lote'] is None:
            continue
        days = (datetime.date.fromisoformat(expiry) - today).days
        lots.append((expiry, p['name'], nz_text(p['code']), pd['lote'], pd['qty'], days, nz(p['cost'])))
    lots.sort(key=lambda l: (l[0], l[1]))
    expired = sum(1 for l in lots if l[5] < 0)
    week = sum(1 for l in lots if 0 <= l[5] <= 7)
    risk = money_sum(l[4] * l[6] for l in lots if l[5] <= window)
    with_lot = any(l[3] != '' for l in lots)
    columns = ['Producto', 'Código'] + (['Lote'] if with_lot else []) + ['Vence', 'Cantidad', 'Días', 'Estado']
    meta = ([column('text', 'left')] * (4 if with_lot else 3) +
            [column('int', 'right'), column('int', 'right', (0, 30, True)), column('text', 'left')])
    rows = []
    for expiry, name, code, lot, qty, days, _ in lots:
        state = ('Vencido' if days < 0 else 'Crítico' if days <= 7 else 'Por vencer' if days <= window else 'Vigente')
        rows.append([name, code] + ([lot] if with_lot else []) + [expiry, whole(qty), str(days), state])
    if mode == 'date_range':
        scope = 'lotes que vencen entre ' + lo + ' y ' + hi
    elif mode == 'expired':
        scope = 'solo lotes ya vencidos'
    elif mode == 'all':
        scope = 'todos los lotes con stock'
    else:
        scope = 'lotes vencidos o que vencen en los próximos ' + str(window) + ' días'
    return document('Vencimientos de inventario', columns, rows, sum(l[4] for l in lots),
                    [card('Vencidos', str(expired), 'ya pasaron su fecha de caducidad', 'good' if not expired else 'bad'),
                     card('Vencen en 7 días', str(week), 'requieren acción inmediata', 'good' if not week else 'warn'),
                     card('Costo en riesgo', money(risk), 'cantidad × costo de los lotes listados',
                          'warn' if risk > 0 else 'neutral')], meta,
                    'Mostrando ' + scope + '. Las fechas provienen de los ingresos de stock (compras y ajustes).')


def change_text(current, previous):
    if previous == 0:
        return '—'
    r = (current - previous) / abs(previous) * 100
    return '▲ ' + percent(r) if r >= 0 else '▼ ' + percent(abs(r))


def signed_percent(value):
    return ('+' if value >= 0 else '') + percent(value)


def report_period_comparison(e, lo, hi, params):
    length = period_days(lo, hi)
    span = 29 if length is None else length - 1
    prev_to = (datetime.date.fromisoformat(lo) - datetime.timedelta(days=1)).isoformat()
    prev_from = (datetime.date.fromisoformat(prev_to) - datetime.timedelta(days=span)).isoformat()

    def period(a, b):
        count = len(sales_of(e, a, b))
        revenue, cost = economic_totals(e, a, b)
        average = revenue / count if count > 0 else 0.0
        profit = money_minus(revenue, cost)
        margin = profit / revenue * 100 if revenue > 0 else 0.0
        return count, revenue, cost, average, profit, margin

    c = period(lo, hi)
    p = period(prev_from, prev_to)
    rows = [['Ventas', money(c[1]), money(p[1]), change_text(c[1], p[1])],
            ['Tickets', str(c[0]), str(p[0]), change_text(c[0], p[0])],
            ['Ticket promedio', money(c[3]), money(p[3]), change_text(c[3], p[3])],
            ['Costo de ventas', money(c[2]), money(p[2]), change_text(c[2], p[2])],
            ['Utilidad bruta', money(c[4]), money(p[4]), change_text(c[4], p[4])],
            ['Margen %', percent(c[5]), percent(p[5]), change_text(c[5], p[5])]]
    sales_change = (c[1] - p[1]) / p[1] * 100 if p[1] > 0 else 0.0
    profit_change = (c[4] - p[4]) / abs(p[4]) * 100 if p[4] != 0 else 0.0
    return document('Comparativo: ' + lo + '→' + hi + ' vs ' + prev_from + '→' + prev_to,
                    ['Métrica', 'Actual (' + lo + ')', 'Anterior (' + prev_from + ')', 'Cambio'], rows, c[1],
                    [card('Δ Ventas', signed_percent(sales_change), lo + ' → ' + hi,
                          'good' if sales_change >= 0 else 'bad'),
                     card('Δ Utilidad', signed_percent(profit_change), None, 'good' if profit_change >= 0 else 'bad'),
                     card('Período anterior', prev_from + ' → ' + prev_to, None, 'neutral')],
                    [column('text', 'left'), column('money', 'right'), column('money', 'right'),
                     column('text', 'right')])


# ---- the movement card ----

def own_unit(product_id, unit_id, quantity):
    # A quantity in the product's own unit by its unit's factor as it stands.
    if unit_id is None:
        return quantity
    p = first(table('products_local'), remote_id=product_id)
    if p and p['unit_id'] == unit_id:
        return quantity
    u = first(table('units_local'), remote_id=unit_id)
    if not u:
        return quantity
    factor = coalesce(u['operator_value'], 1)
    if not factor > 0:
        return quantity
    return quantity / factor if coalesce(u['operator'], '*') == '/' else quantity * factor


def moment(text):
    # The stored time as a point in time, whatever its offset; text order after.
    day = DB.execute('SELECT julianday(?)', (text,)).fetchone()[0]
    return (day if day is not None else float('inf'), text)


def kardex(e, product_id, lo, hi):
    p = first(table('products_local'), remote_id=product_id)
    name = coalesce(p and p['name'], 'Producto')
    today = sum(nz(pw['qte']) for pw in table('product_warehouses_local') if pw['product_id'] == product_id)
    moves = []
    sales = {s['local_id']: s for s in table('sales')}
    billing = {w['sale_local_id'] for w in table('work_orders_local') if w['sale_local_id'] is not None}
    combos = {ci['combo_product_id'] for ci in table('combo_items_local') if ci['product_id'] == product_id}
    for sd in table('sale_details'):
        s = sales.get(sd['sale_local_id'])
        if not (s and s['empresa_id'] == e and s['deleted_at'] is None):
            continue
        ref = coalesce(s['remote_ref'], 'Venta')
        if sd['stock_taken_json'] is not None:
            if sd['product_id'] == product_id or sd['product_id'] in combos:
                for take in json.loads(sd['stock_taken_json']):
                    if take.get('product_id') == product_id and take.get('quantity'):
                        moves.append(('Venta', -take['quantity'], s['date'], ref))
        elif (sd['product_id'] == product_id and coalesce(s['statut'], '') not in ('Ordenado', 'pendiente')
              and s['local_id'] not in billing):
            moves.append(('Venta', -own_unit(product_id, sd['sale_unit_id'], sd['quantity']), s['date'], ref))
    orders = {w['local_id']: w for w in table('work_orders_local')}
    for d in table('work_order_details_local'):
        w = orders.get(d['work_order_local_id'])
        if (w and w['empresa_id'] == e and w['deleted_at'] is None and d['product_id'] == product_id
                and nz(d['stock_deducted_qty']) > 0):
            moves.append(('Orden de trabajo', -d['stock_deducted_qty'], d['created_at'], 'OT #' + str(w['number'])))
    purchases = {p['local_id']: p for p in table('purchases_local')}
    for pd in table('purchase_details_local'):
        pu = purchases.get(pd['purchase_local_id'])
        if (pu and pu['empresa_id'] == e and pu['deleted_at'] is None and pd['product_id'] == product_id
                and nz(pd['is_service']) == 0):
            stocked = coalesce(pd['stock_quantity'], own_unit(product_id, pd['purchase_unit_id'], pd['quantity']))
            moves.append(('Compra', stocked, pu['date'], coalesce(pu['invoice_number'], pu['ref'], 'Compra')))
    for sa in table('stock_adjustments_local'):
        if sa['empresa_id'] == e and sa['product_id'] == product_id and sa['deleted_at'] is None and sa['delta'] != 0:
            moves.append(('Ajuste (+)' if sa['delta'] >= 0 else 'Ajuste (-)', sa['delta'], sa['date'],
                          coalesce(sa['reason'], 'Ajuste de inventario')))
    returns = {r['local_id']: r for r in table('sale_returns_local')}
    for rd in table('sale_return_details_local'):
        sr = returns.get(rd['sale_return_local_id'])
        if not (sr and sr['empresa_id'] == e and rd['product_id'] == product_id):
            continue
        if rd['stock_quantity'] is not None:
            put_back = rd['stock_quantity']
        elif sr['restock_inventory'] == 1 and sr['return_condition'] == 'saleable':
            put_back = own_unit(product_id, rd['sale_unit_id'], rd['quantity'])
        else:
            put_back = 0
        if put_back != 0:
            moves.append(('Devolución', put_back, sr['date'], 'Dev. de venta'))
    later = sum(m[1] for m in moves if local_day(m[2]) is not None and local_day(m[2]) > hi)
    final = today - later
    listed = sorted((m for m in moves if in_range(m[2], lo, hi)), key=lambda m: moment(m[2]))
    initial = final - sum(m[1] for m in listed)
    balance, entries, exits, negative, rows = initial, 0, 0, False, []
    for tipo, delta, fecha, ref in listed:
        balance += delta
        if delta > 0:
            entries += delta
        if delta < 0:
            exits += abs(delta)
        if balance < 0:
            negative = True
        rows.append([fecha[:10], tipo, ref, fixed(delta, 2) if delta > 0 else '',
                     fixed(abs(delta), 2) if delta < 0 else '', fixed(balance, 2)])
    note = ('Stock inicial estimado. El saldo llegó a negativo en el período: puede haber ventas sin stock suficiente '
            'registrado.' if negative else
            'Stock inicial estimado: no incluye movimientos anteriores al sistema (carga inicial del catálogo).')
    return document('Kardex: ' + name, ['Fecha', 'Tipo', 'Referencia', 'Entrada', 'Salida', 'Saldo'], rows, final,
                    [card('Stock inicial', fixed(initial, 2), None, 'neutral'),
                     card('Entradas', fixed(entries, 2), None, 'good' if entries > 0 else 'neutral'),
                     card('Salidas', fixed(exits, 2), None, 'warn' if exits > 0 else 'neutral'),
                     card('Stock final', fixed(final, 2), None, 'bad' if final < 0 else 'good')],
                    [column('text', 'left')] * 3 + [column('money', 'right')] * 3, note)


# ---- the badge counters ----

def count_expiring(e):
    settings = first(table('settings_snapshot'), id=1)
    if not settings or not settings['expiry_tracking_enabled']:
        return 0
    limit = (datetime.date.fromisoformat(TODAY) + datetime.timedelta(days=expiry_window({}))).isoformat()
    n = 0
    for pd in table('product_dates_local'):
        p = first(table('products_local'), remote_id=pd['product_id'], empresa_id=e)
        if (p and pd['qty'] > 0 and p['deleted_at'] is None and pd['expiration_date'] is not None
                and pd['expiration_date'] != '9999-12-31' and pd['expiration_date'] <= limit):
            n += 1
    return n


def count_low_stock(e, warehouse):
    return len(report_low_stock(e, '', '', {'warehouse_id': warehouse})['rows'])


# ---- the dashboard ----

def dashboard(e, date_from, date_to):
    a = datetime.date.fromisoformat(date_from)
    b = datetime.date.fromisoformat(date_to)
    if b < a:
        a, b = b, a
    span = (b - a).days
    prev_to = a - datetime.timedelta(days=1)
    prev_from = prev_to - datetime.timedelta(days=span)
    lo, hi, plo, phi = a.isoformat(), b.isoformat(), prev_from.isoformat(), prev_to.isoformat()
    by_month = span >= 92

    def dated(name, x, y):
        return [r for r in table(name) if r['empresa_id'] == e and r['deleted_at'] is None and in_range(r['date'], x, y)]

    def product_profit(x, y, key):
        out = {}
        for l in economic_lines(e, x, y, False):
            if not l['is_service']:
                k = key(l['economic_date'])
                out[k] = out.get(k, 0) + cents(l['economic_revenue']) - cents(l['economic_cost'])
        return {k: amount(v) for k, v in out.items()}

    def cash_profit(x, y):
        sales = {s['local_id']: s for s in table('sales')}
        collected = sum(cents(ps['montant']) for ps in table('payment_sales')
                        if ps['empresa_id'] == e and ps['deleted_at'] is None and in_range(ps['date'], x, y)
                        and ps['sale_local_id'] in sales and sales[ps['sale_local_id']]['empresa_id'] == e
                        and sales[ps['sale_local_id']]['deleted_at'] is None)
        purchases = {p['local_id']: p for p in table('purchases_local')}
        paid = sum(cents(pp['montant']) for pp in table('payment_purchases_local')
                   if pp['empresa_id'] == e and in_range(pp['date'], x, y) and pp['purchase_local_id'] in purchases
                   and purchases[pp['purchase_local_id']]['empresa_id'] == e
                   and purchases[pp['purchase_local_id']]['deleted_at'] is None)
        expenses = sum(cents(x_['amount']) for x_ in dated('expenses_local', x, y))
        returns = {r['local_id']: r for r in table('sale_returns_local')}
        refunds = 0
        for ps in table('payment_sale_returns_local'):
            sr = returns.get(ps['sale_return_local_id'])
            if not sr or sr['empresa_id'] != ps['empresa_id'] or ps['empresa_id'] != e:
                continue
            s = sales.get(sr['sale_local_id'])
            if (not s or s['empresa_id'] != sr['empresa_id'] or ps['deleted_at'] is not None
                    or sr['deleted_at'] is not None or s['deleted_at'] is not None or not in_range(ps['date'], x, y)):
                continue
            refunds += cents(ps['montant'])
        return amount(collected - (paid + expenses) - refunds)

    def series(name, key):
        out = {}
        for r in dated(name, lo, hi):
            out[key(r['date'])] = out.get(key(r['date']), 0) + cents(r['grand_total'])
        return {k: amount(v) for k, v in out.items()}

    key = local_month if by_month else local_day
    sales_map = series('sales', key)
    purchases_map = series('purchases_local', key)
    profit_map = product_profit(lo, hi, key)
    labels = []
    if not by_month:
        d = a
        while d <= b:
            labels.append(d.isoformat())
            d += datetime.timedelta(days=1)
    else:
        y, m = a.year, a.month
        while (y, m) <= (b.year, b.month):
            labels.append('%04d-%02d' % (y, m))
            y, m = (y + 1, 1) if m == 12 else (y, m + 1)
    live_sales = dated('sales', lo, hi)
    products = []
    lines = [sd for sd in table('sale_details') if sd['sale_local_id'] in {s['local_id'] for s in live_sales}]
    for _, ls in group(lines, lambda sd: sd['product_id']).items():
        products.append({'name': coalesce(ls[0]['product_name'], 'Producto'), 'qty': sum(l['quantity'] for l in ls),
                         'revenue': money_sum(l['total'] for l in ls)})
    products.sort(key=lambda r: -r['qty'])
    customers = {}
    for s in live_sales:
        c = first(table('clients_local'), local_id=s['client_local_id'], empresa_id=s['empresa_id'])
        if not c and s['client_id'] is not None and s['client_id'] > 0:
            matches = [r for r in table('clients_local') if r['remote_id'] == s['client_id']
                       and r['empresa_id'] == s['empresa_id']]
            c = min(matches, key=lambda r: r['local_id']) if matches else None
        k = c['local_id'] if c else (None if s['client_id'] is None else str(s['client_id']))
        entry = customers.setdefault(k, {'name': c['name'] if c else 'CONSUMIDOR FINAL', 'total': 0})
        entry['total'] += cents(s['grand_total'])
    for entry in customers.values():
        entry['total'] = amount(entry['total'])
    top_customers = sorted(customers.values(), key=lambda r: -r['total'])[:5]
    unpaid = [s for s in table('sales') if s['empresa_id'] == e and s['deleted_at'] is None
              and s['payment_statut'] is not None and s['payment_statut'] != 'paid']
    # What a sale owes is also less what its live refunds took off it: the
    # share the refund took of the paid amount, or its whole amount.
    return_sale = {r['local_id']: r['sale_local_id'] for r in table('sale_returns_local')}
    refunds_taken = {}
    for ps in table('payment_sale_returns_local'):
        sale = return_sale.get(ps['sale_return_local_id'])
        if sale is None or ps['deleted_at'] is not None:
            continue
        share = ps['sale_paid_taken'] if ps['sale_paid_taken'] is not None else ps['montant']
        refunds_taken[sale] = refunds_taken.get(sale, 0) + cents(share)
    unpaid_purchases = [p for p in table('purchases_local') if p['empresa_id'] == e and p['deleted_at'] is None
                        and p['payment_statut'] is not None and p['payment_statut'] != 'paid']
    cost_value, price_value = 0, 0
    for pw in table('product_warehouses_local'):
        if pw['empresa_id'] != e:
            continue
        for p in table('products_local'):
            if p['remote_id'] == pw['product_id'] and p['is_active'] == 1 and p['deleted_at'] is None:
                if pw['qte'] is not None and p['cost'] is not None:
                    cost_value += cents(pw['qte'] * p['cost'])
                if pw['qte'] is not None and p['unit_price'] is not None:
                    price_value += cents(pw['qte'] * p['unit_price'])
    return {
        'sales_total': money_sum(s['grand_total'] for s in live_sales), 'sales_count': len(live_sales),
        'expenses_total': money_sum(x['amount'] for x in dated('expenses_local', lo, hi)),
        'purchases_total': money_sum(p['grand_total'] for p in dated('purchases_local', lo, hi)),
        'product_profit': money_sum(product_profit(lo, hi, local_day).values()),
        'general_profit': cash_profit(lo, hi),
        'sales_prev': money_sum(s['grand_total'] for s in dated('sales', plo, phi)),
        'expenses_prev': money_sum(x['amount'] for x in dated('expenses_local', plo, phi)),
        'purchases_prev': money_sum(p['grand_total'] for p in dated('purchases_local', plo, phi)),
        'product_profit_prev': money_sum(product_profit(plo, phi, local_day).values()),
        'general_profit_prev': cash_profit(plo, phi),
        'receivables_balance': amount(sum(max(0, cents(s['grand_total']) - cents(s['paid_amount'])
                                              - cents(nz(s['retention_amount']))
                                              - refunds_taken.get(s['local_id'], 0)) for s in unpaid)),
        'payables_balance': amount(sum(cents(p['grand_total']) - cents(p['paid_amount'])
                                       for p in unpaid_purchases)),
        'inventory_value_cost': amount(cost_value), 'inventory_value_price': amount(price_value),
        'days': labels, 'group_by_month': by_month,
        'sales_series': [sales_map.get(l, 0) for l in labels],
        'purchases_series': [purchases_map.get(l, 0) for l in labels],
        'profit_series': [profit_map.get(l, 0) for l in labels],
        'top_products': products[:5], 'top_customers': top_customers,
    }


REPORTS = {name[len('report_'):]: f for name, f in list(globals().items()) if name.startswith('report_')}


def answer(e, call):
    args = call['args']
    command = call['command']
    if command == 'run_report':
        return REPORTS[args['reportType']](e, args['from'], args['to'], args.get('params') or {})
    if command == 'product_kardex':
        return kardex(e, args['productId'], args['from'], args['to'])
    if command == 'count_expiring_products':
        return count_expiring(e)
    if command == 'count_low_stock_products':
        return count_low_stock(e, args['warehouseId'])
    if command == 'get_dashboard_report':
        return dashboard(e, args['dateFrom'], args['dateTo'])
    raise ValueError(command)


def main():
    global DB, ZONE, TODAY
    DB = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
    with open(sys.argv[2], encoding='utf-8') as f:
        requests = json.load(f)
    ZONE = zoneinfo.ZoneInfo(requests['zone'])
    TODAY = requests['today']
    out = {name: answer(requests['empresa_id'], call) for name, call in requests['calls'].items()}
    sys.stdout.write(json.dumps(out, ensure_ascii=False, sort_keys=True))


TODAY = None

if __name__ == '__main__':
    main()
