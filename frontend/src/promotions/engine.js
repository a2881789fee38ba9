// The promotion engine of the sale screens: one pure function over the cart,
// run every time the cart changes. At most one promotion acts on a line; a
// cart promotion comes on top as the sale's global percentage.

const MINUTES_PER_HOUR = 60;

// Lenient number: a missing value or text that is not a number counts as 0.
function lenientNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string') {
    const n = Number(value.trim());
    return value.trim() !== '' && Number.isFinite(n) ? n : 0;
  }
  return 0;
}

function isBlank(value) {
  return value === null || value === undefined || String(value).trim() === '';
}

// Hours and minutes of "22:00"; a part that does not read counts as 0.
function minutesOfDay(text) {
  const [hours, minutes] = String(text).split(':');
  const h = parseInt(hours, 10);
  const m = parseInt(minutes, 10);
  return (Number.isNaN(h) ? 0 : h) * MINUTES_PER_HOUR + (Number.isNaN(m) ? 0 : m);
}

function holdsNow(promo, now) {
  if (!isBlank(promo.weekdays)) {
    const today = now.getDay() === 0 ? 7 : now.getDay();
    const days = String(promo.weekdays)
      .split(',')
      .map((piece) => parseInt(piece.trim(), 10));
    if (!days.includes(today)) return false;
  }
  if (isBlank(promo.time_from) || isBlank(promo.time_to)) return true;
  const from = minutesOfDay(promo.time_from);
  const to = minutesOfDay(promo.time_to);
  const at = now.getHours() * MINUTES_PER_HOUR + now.getMinutes();
  // A window whose start is later than its end crosses midnight.
  return from <= to ? from <= at && at <= to : at >= from || at <= to;
}

function targetsProduct(promo, productId, categoryOf) {
  if (promo.scope === 'all') return true;
  if (promo.scope === 'product') return (promo.product_ids || []).some((id) => Number(id) === productId);
  const category = categoryOf ? categoryOf(productId) : null;
  if (category === null || category === undefined) return false;
  return (promo.category_ids || []).some((id) => Number(id) === Number(category));
}

// The discount a promotion gives a product at unit price `price` with
// `quantity` units of it in the whole cart, or null.
function discountFor(promo, price, quantity) {
  const percent = lenientNumber(promo.percent);
  switch (promo.kind) {
    case 'percent':
      return percent > 0 ? { method: '1', value: percent } : null;
    case 'qty_tier': {
      const minimum = lenientNumber(promo.min_qty);
      return percent > 0 && minimum > 0 && quantity >= minimum ? { method: '1', value: percent } : null;
    }
    case 'fixed_price': {
      const offer = lenientNumber(promo.fixed_price);
      return offer >= 0 && price > offer ? { method: '2', value: price - offer } : null;
    }
    case 'nxm': {
      const take = Math.floor(lenientNumber(promo.buy_qty));
      const pay = Math.floor(lenientNumber(promo.pay_qty));
      if (!(take > 0 && pay > 0 && pay < take)) return null;
      // The free units of the whole cart spread over all its units.
      const free = Math.floor(quantity / take) * (take - pay);
      return free > 0 ? { method: '1', value: (free / quantity) * 100 } : null;
    }
    default:
      return null;
  }
}

function savingOf(discount, lineQuantity, price) {
  return discount.method === '1'
    ? (lineQuantity * price * discount.value) / 100
    : discount.value * lineQuantity;
}

function taxIncluded(line) {
  return String(line.tax_method ?? '1') === '2' && lenientNumber(line.tax_percent) > 0;
}

// Why a discount cannot stand on the line, or null.
function refusalOf(discount, line) {
  if (discount.value < 0) return 'El descuento no puede ser negativo';
  if (discount.method === '1') {
    return discount.value > 100 ? 'El descuento porcentual no puede superar el 100%' : null;
  }
  const quantity = lenientNumber(line.quantity);
  const tax = lenientNumber(line.tax_percent);
  let subtotal = quantity * lenientNumber(line.Unit_price);
  if (taxIncluded(line)) subtotal /= 1 + tax / 100;
  return discount.value * quantity > subtotal + 0.01 ? 'El descuento no puede superar el subtotal de la línea' : null;
}

function totalAfterLineDiscounts(lines) {
  let total = 0;
  for (const line of lines) {
    const quantity = lenientNumber(line.quantity);
    const price = lenientNumber(line.Unit_price);
    const tax = lenientNumber(line.tax_percent);
    const gross = taxIncluded(line) ? quantity * price : quantity * price * (1 + tax / 100);
    const discount = lenientNumber(line.discount);
    const lineDiscount =
      String(line.discount_Method ?? '2') === '1' ? (gross * discount) / 100 : discount * quantity;
    total += Math.max(0, gross - lineDiscount);
  }
  return total;
}

export function applyPromotions(cart, promotions, { now, categoryOf, isLocked } = {}) {
  const lines = (cart || []).map((line) => ({ ...line }));
  const nothing = { cart: lines, globalPercent: null, globalPromo: null, applied: [] };
  if (lines.length === 0 || !promotions || promotions.length === 0) return nothing;
  const held = promotions.filter((promo) => holdsNow(promo, now));
  if (held.length === 0) return nothing;

  const quantities = new Map();
  for (const line of lines) {
    const id = lenientNumber(line.product_id);
    quantities.set(id, (quantities.get(id) || 0) + lenientNumber(line.quantity));
  }

  const applied = [];
  lines.forEach((line, index) => {
    const productId = lenientNumber(line.product_id);
    const price = lenientNumber(line.Unit_price);
    const quantity = quantities.get(productId) || 0;
    // A discount the cashier typed stays, and no promotion is added to it.
    if (lenientNumber(line.discount) > 0) return;
    if (isLocked && isLocked(cart[index], index)) return;
    if (!(price > 0) || !(quantity > 0)) return;
    let chosen = null;
    for (const promo of held) {
      if (promo.kind === 'cart_amount' || !targetsProduct(promo, productId, categoryOf)) continue;
      const discount = discountFor(promo, price, quantity);
      if (!discount) continue;
      const saving = savingOf(discount, lenientNumber(line.quantity), price);
      const priority = lenientNumber(promo.priority);
      if (
        !chosen ||
        priority > chosen.priority ||
        (priority === chosen.priority && saving > chosen.saving)
      ) {
        chosen = { promo, discount, saving, priority };
      }
    }
    if (!chosen) return;
    const reason = refusalOf(chosen.discount, line);
    if (reason) {
      console.warn('[promociones] descuento descartado', {
        promotion: chosen.promo.name,
        productId,
        reason,
      });
      return;
    }
    line.discount = chosen.discount.value;
    line.discount_Method = chosen.discount.method;
    line._promoLocalId = chosen.promo.local_id;
    line._promoName = chosen.promo.name;
    line._promoOriginalUnitPrice = price;
    let entry = applied.find((a) => a.promotionLocalId === chosen.promo.local_id);
    if (!entry) {
      entry = { promotionLocalId: chosen.promo.local_id, promotionName: chosen.promo.name, productIds: [] };
      applied.push(entry);
    }
    if (!entry.productIds.includes(productId)) entry.productIds.push(productId);
  });

  const total = totalAfterLineDiscounts(lines);
  let best = null;
  for (const promo of held) {
    if (promo.kind !== 'cart_amount') continue;
    const minimum = lenientNumber(promo.min_amount);
    const percent = lenientNumber(promo.percent);
    if (!(minimum > 0 && percent > 0 && minimum <= total)) continue;
    if (!best || percent > lenientNumber(best.percent)) best = promo;
  }
  return {
    cart: lines,
    globalPercent: best ? lenientNumber(best.percent) : null,
    globalPromo: best ? { promotionLocalId: best.local_id, promotionName: best.name, productIds: [] } : null,
    applied,
  };
}
