"""Independent check of the IVA apportioning, in integer arithmetic.

Reads documents from stdin, one a line:
    total_cents;base_cents,rate_percent,tax_cents base_cents,...;answer
where answer is the program's IVA cents per line separated by spaces, or
"error:" and its sentence. Rates are whole percents. Prints "ok N" when
every answer matches, otherwise one line per mismatch, and exits 1.
"""
import sys

TOTAL_BELOW = "El total es menor que las bases fiscales."
NOTHING_TAXED = "No hay base gravada para repartir el IVA."
GROUP_OFF = "El IVA no cuadra con la base y tarifa del grupo."


class Refused(Exception):
    pass


def split(amount, weights):
    total = sum(weights)
    if not weights or total == 0:
        if amount != 0:
            raise Refused(NOTHING_TAXED)
        return [0] * len(weights)
    quotas = [0] * len(weights)
    remainders = {}
    for i, w in enumerate(weights):
        if w == 0:
            continue
        quotas[i] = w * amount // total
        remainders[i] = w * amount - quotas[i] * total
    left = amount - sum(quotas)
    for i in sorted(remainders, key=lambda i: (-remainders[i], i)):
        if left <= 0:
            break
        quotas[i] += 1
        left -= 1
    return quotas


def within(rate, base, tax, n):
    if rate == 0 or base == 0:
        return tax == 0
    # |T - B r / 100| <= (r / 100 + 1) (n / 2) + 1, times 200
    return abs(200 * tax - 2 * base * rate) <= (rate + 100) * n + 200


def expected(total, lines):
    groups = {}
    for i, (base, rate, tax) in enumerate(lines):
        g = groups.setdefault(rate, [0, 0, []])
        g[0] += base
        g[1] += tax
        g[2].append(i)
    bases = sum(b for b, _, _ in lines)
    untaxed_with_iva = any(rate == 0 and tax != 0 for _, rate, tax in lines)
    if (bases + sum(t for _, _, t in lines) == total and not untaxed_with_iva
            and all(within(r, g[0], g[1], len(g[2])) for r, g in groups.items())):
        return [t for _, _, t in lines]
    share = total - bases
    if share < 0:
        raise Refused(TOTAL_BELOW)
    rates = list(groups)  # first occurrence order
    shares = split(share, [r * 100 * groups[r][0] for r in rates])
    result = [0] * len(lines)
    for rate, group_share in zip(rates, shares):
        base, _, members = groups[rate]
        if not within(rate, base, group_share, len(members)):
            raise Refused(GROUP_OFF)
        line_shares = split(group_share, [lines[i][0] for i in members])
        if sum(line_shares) != group_share:
            raise AssertionError("group lines do not add up to the group's share")
        for i, s in zip(members, line_shares):
            result[i] = s
    if bases + sum(result) != total:
        raise AssertionError("bases plus IVA miss the total")
    return result


def main():
    checked = 0
    failures = []
    for number, text in enumerate(sys.stdin, 1):
        text = text.rstrip("\n")
        if not text:
            continue
        total_text, lines_text, answer = text.split(";", 2)
        lines = [tuple(int(v) for v in item.split(",")) for item in lines_text.split()]
        try:
            want = " ".join(str(c) for c in expected(int(total_text), lines))
        except Refused as refused:
            want = "error:" + str(refused)
        except AssertionError as broken:
            want = "oracle:" + str(broken)
        if want != answer:
            failures.append(f"document {number}: expected {want!r}, got {answer!r}")
        elif not answer.startswith("error:"):
            iva = [int(v) for v in answer.split()]
            if len(iva) != len(lines) or sum(b for b, _, _ in lines) + sum(iva) != int(total_text):
                failures.append(f"document {number}: bases plus IVA miss the total")
        checked += 1
    if failures:
        print("\n".join(failures[:20]))
        sys.exit(1)
    print(f"ok {checked}")


main()
