"""An independent model of the sale screens' promotion engine, for checking
frontend/src/promotions/engine.js. Reads {"cases": [...]} on standard input,
each case {"cart", "promotions", "now": [y, m, d, hour, minute],
"categories": {product id: category id or null}}, and writes the list of
results {"cart", "globalPercent", "globalPromo", "applied"}. Lines whose
"_locked" is true are locked."""

import datetime
import json
import math
import sys


def num(v):
    if isinstance(v, bool) or v is None:
        return 0.0
    if isinstance(v, (int, float)):
        return float(v) if math.isfinite(v) else 0.0
    if isinstance(v, str):
        s = v.strip()
        if not s:
            return 0.0
        try:
            x = float(s)
        except ValueError:
            return 0.0
        return x if math.isfinite(x) else 0.0
    return 0.0


def blank(v):
    return v is None or str(v).strip() == ""


def leading_int(text):
    """The integer at the start of a text, as the page reads "07" or "5x"."""
    s = text.strip()
    sign = 1
    if s[:1] in "+-":
        sign = -1 if s[0] == "-" else 1
        s = s[1:]
    digits = ""
    for ch in s:
        if not ch.isdigit() or not ch.isascii():
            break
        digits += ch
    return sign * int(digits) if digits else None


def clock_minutes(text):
    parts = str(text).split(":")
    hours = leading_int(parts[0]) if parts else None
    minutes = leading_int(parts[1]) if len(parts) > 1 else None
    return (hours or 0) * 60 + (minutes or 0)


def in_force(p, weekday, minute_of_day):
    if not blank(p.get("weekdays")):
        days = [leading_int(piece) for piece in str(p["weekdays"]).split(",")]
        if weekday not in days:
            return False
    if blank(p.get("time_from")) or blank(p.get("time_to")):
        return True
    start, end = clock_minutes(p["time_from"]), clock_minutes(p["time_to"])
    if start <= end:
        return start <= minute_of_day <= end
    return minute_of_day >= start or minute_of_day <= end


def reaches(p, product, categories):
    if p.get("scope") == "all":
        return True
    if p.get("scope") == "product":
        return any(float(i) == product for i in p.get("product_ids") or [])
    cat = categories.get(str(int(product)) if product == int(product) else str(product))
    if cat is None:
        return False
    return any(float(i) == float(cat) for i in p.get("category_ids") or [])


def offer(p, unit_price, total_qty):
    kind = p.get("kind")
    pct = num(p.get("percent"))
    if kind == "percent":
        return ("1", pct) if pct > 0 else None
    if kind == "qty_tier":
        least = num(p.get("min_qty"))
        ok = pct > 0 and least > 0 and total_qty >= least
        return ("1", pct) if ok else None
    if kind == "fixed_price":
        special = num(p.get("fixed_price"))
        return ("2", unit_price - special) if special >= 0 and unit_price > special else None
    if kind == "nxm":
        n, m = math.floor(num(p.get("buy_qty"))), math.floor(num(p.get("pay_qty")))
        if n <= 0 or m <= 0 or m >= n:
            return None
        free_units = math.floor(total_qty / n) * (n - m)
        if free_units <= 0:
            return None
        return ("1", free_units / total_qty * 100)
    return None


def run_case(case):
    cart = [dict(line) for line in case["cart"]]
    promos = case["promotions"]
    y, mo, d, h, mi = case["now"]
    weekday = datetime.date(y, mo, d).isoweekday()
    minute_of_day = h * 60 + mi
    categories = case.get("categories", {})
    result = {"cart": cart, "globalPercent": None, "globalPromo": None, "applied": []}
    if not cart or not promos:
        return result
    live = [p for p in promos if in_force(p, weekday, minute_of_day)]
    if not live:
        return result

    per_product = {}
    for line in cart:
        key = num(line.get("product_id"))
        per_product[key] = per_product.get(key, 0.0) + num(line.get("quantity"))

    applied = []
    for line in cart:
        product = num(line.get("product_id"))
        price = num(line.get("Unit_price"))
        qty_all = per_product[product]
        own_qty = num(line.get("quantity"))
        if num(line.get("discount")) > 0 or line.get("_locked") is True:
            continue
        if price <= 0 or qty_all <= 0:
            continue
        best = None  # (priority, saving, promo, method, value)
        for p in live:
            if p.get("kind") == "cart_amount" or not reaches(p, product, categories):
                continue
            got = offer(p, price, qty_all)
            if got is None:
                continue
            method, value = got
            saving = own_qty * price * value / 100 if method == "1" else value * own_qty
            prio = num(p.get("priority"))
            if best is None or prio > best[0] or (prio == best[0] and saving > best[1]):
                best = (prio, saving, p, method, value)
        if best is None:
            continue
        _, _, p, method, value = best
        if value < 0:
            continue
        if method == "1" and value > 100:
            continue
        if method == "2":
            net = own_qty * price
            if str(line.get("tax_method", "1") if line.get("tax_method") is not None else "1") == "2" and \
                    num(line.get("tax_percent")) > 0:
                net = net / (1 + num(line.get("tax_percent")) / 100)
            if value * own_qty > net + 0.01:
                continue
        line["discount"] = value
        line["discount_Method"] = method
        line["_promoLocalId"] = p.get("local_id")
        line["_promoName"] = p.get("name")
        line["_promoOriginalUnitPrice"] = price
        entry = next((a for a in applied if a["promotionLocalId"] == p.get("local_id")), None)
        if entry is None:
            entry = {"promotionLocalId": p.get("local_id"), "promotionName": p.get("name"), "productIds": []}
            applied.append(entry)
        if product not in entry["productIds"]:
            entry["productIds"].append(product)

    total = 0.0
    for line in cart:
        q, price, tax = num(line.get("quantity")), num(line.get("Unit_price")), num(line.get("tax_percent"))
        tm = line.get("tax_method")
        included = str(tm if tm is not None else "1") == "2" and tax > 0
        gross = q * price if included else q * price * (1 + tax / 100)
        dm = line.get("discount_Method")
        disc = num(line.get("discount"))
        cut = gross * disc / 100 if str(dm if dm is not None else "2") == "1" else disc * q
        total += max(0.0, gross - cut)

    winner = None
    for p in live:
        if p.get("kind") != "cart_amount":
            continue
        floor_amount, pct = num(p.get("min_amount")), num(p.get("percent"))
        if floor_amount > 0 and pct > 0 and floor_amount <= total:
            if winner is None or pct > num(winner.get("percent")):
                winner = p
    if winner is not None:
        result["globalPercent"] = num(winner.get("percent"))
        result["globalPromo"] = {"promotionLocalId": winner.get("local_id"),
                                 "promotionName": winner.get("name"), "productIds": []}
    result["applied"] = applied
    return result


def main():
    cases = json.load(sys.stdin)["cases"]
    json.dump([run_case(c) for c in cases], sys.stdout)


if __name__ == "__main__":
    main()
