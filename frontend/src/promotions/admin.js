// The logic of the promotions tab: the new form, the stored forms of days,
// dates and times, the texts of the list's columns and the save.

export const KINDS = {
  percent: {
    label: 'Descuento por porcentaje',
    hint: 'Un % fijo sobre los productos o categorías que elijas. Es la promoción de temporada.',
  },
  nxm: {
    label: 'Lleva N, paga M (2x1, 3x2)',
    hint: 'El cajero escanea el producto normal las veces que sean; el descuento sale solo.',
  },
  fixed_price: {
    label: 'Precio especial',
    hint: 'Un precio de oferta que reemplaza al de lista mientras dure. Para liquidar stock.',
  },
  qty_tier: {
    label: 'Descuento por cantidad',
    hint: 'A partir de N unidades del mismo producto, un % de descuento.',
  },
  cart_amount: {
    label: 'Descuento por monto de compra',
    hint: 'Un % sobre toda la venta cuando el total supera un monto. No necesita productos.',
  },
};

export const WEEKDAY_BUTTONS = ['Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb', 'Dom'];

const MINUS = '\u2212';

const NUMBER_FIELDS = ['percent', 'buy_qty', 'pay_qty', 'fixed_price', 'min_qty', 'min_amount'];

export function newPromotionForm() {
  return {
    name: '',
    kind: 'percent',
    scope: 'product',
    percent: 10,
    buy_qty: 2,
    pay_qty: 1,
    fixed_price: 0,
    min_qty: 6,
    min_amount: 50,
    starts_on: '',
    ends_on: '',
    weekdays: [],
    time_from: '',
    time_to: '',
    priority: 0,
    is_active: true,
    targets: [],
  };
}

// Stored days read back: the comma pieces that read as non-zero numbers.
export function weekdaysOfStored(stored) {
  if (stored === null || stored === undefined) return [];
  return String(stored)
    .split(',')
    .map((piece) => Number(piece.trim()))
    .filter((day) => isWeekdayPiece(day));
}

function isWeekdayPiece(day) {
  return Number.isFinite(day) && day !== 0;
}

// A promotion opened with get_promotion, as form values.
export function formOfPromotion(detail) {
  const form = newPromotionForm();
  for (const key of ['name', 'kind', 'scope', 'priority', 'is_active']) {
    if (detail[key] !== null && detail[key] !== undefined) form[key] = detail[key];
  }
  for (const key of NUMBER_FIELDS) {
    if (typeof detail[key] === 'number') form[key] = detail[key];
  }
  for (const key of ['starts_on', 'ends_on', 'time_from', 'time_to']) form[key] = detail[key] ?? '';
  form.weekdays = weekdaysOfStored(detail.weekdays);
  form.targets = (detail.targets || []).map((t) => ({
    target_type: t.target_type,
    target_id: t.target_id,
    target_name: t.target_name,
  }));
  return form;
}

// Monday 1 to Sunday 7, ascending, joined with commas; null for no day or
// every day.
export function storedWeekdays(days) {
  const chosen = [...new Set(days)].sort((a, b) => a - b);
  if (chosen.length === 0 || chosen.length === 7) return null;
  return chosen.join(',');
}

// "YYYY-MM-DD" from a date field and "HH:MM" from a time field are kept as
// the fields give them; an empty field is null.
export function storedDate(value) {
  return value ? String(value) : null;
}

export function storedTime(value) {
  return value ? String(value).slice(0, 5) : null;
}

export function money(value) {
  return `$${Number(value ?? 0).toFixed(2)}`;
}

export function ruleText(p) {
  switch (p.kind) {
    case 'percent':
      return `${MINUS}${p.percent}%`;
    case 'nxm':
      return `Lleva ${p.buy_qty}, paga ${p.pay_qty}`;
    case 'fixed_price':
      return `Precio ${money(p.fixed_price)}`;
    case 'qty_tier':
      return `${MINUS}${p.percent}% desde ${p.min_qty} u.`;
    case 'cart_amount':
      return `${MINUS}${p.percent}% sobre ${money(p.min_amount)}`;
    default:
      return '';
  }
}

export function appliesToText(p) {
  if (p.kind === 'cart_amount') return 'Toda la venta';
  if (p.scope === 'all') return 'Todo el catálogo';
  const word = p.scope === 'category' ? 'categoría' : 'producto';
  return `${p.target_count} ${word}${p.target_count === 1 ? '' : 's'}`;
}

// The dates line and, below it, the time window (null when not both set).
export function validityText(p) {
  const dates = !p.starts_on && !p.ends_on ? 'Sin límite' : `${p.starts_on || '…'} → ${p.ends_on || '…'}`;
  const times = p.time_from && p.time_to ? `${p.time_from}–${p.time_to}` : null;
  return { dates, times };
}

// `now` decides what is before today, as a UTC date.
export function statusText(p, now) {
  if (!p.is_active) return 'Pausada';
  if (!p.in_date_range) {
    const today = now.toISOString().slice(0, 10);
    return p.ends_on && p.ends_on < today ? 'Vencida' : 'Programada';
  }
  return 'Vigente';
}

// The PromotionInput of the form, or the sentence that stops the save.
export function buildPromotionInput(form) {
  const name = String(form.name ?? '').trim();
  if (!name) return { error: 'Ponle un nombre a la promoción.' };
  const cart = form.kind === 'cart_amount';
  const scope = cart ? 'all' : form.scope;
  if (!cart && scope !== 'all' && form.targets.length === 0) {
    return { error: `Agrega al menos ${scope === 'category' ? 'una categoría' : 'un producto'}.` };
  }
  const uses = {
    percent: ['percent', 'qty_tier', 'cart_amount'].includes(form.kind),
    buy_qty: form.kind === 'nxm',
    pay_qty: form.kind === 'nxm',
    fixed_price: form.kind === 'fixed_price',
    min_qty: form.kind === 'qty_tier',
    min_amount: cart,
  };
  const input = { name, kind: form.kind, scope };
  for (const key of NUMBER_FIELDS) input[key] = uses[key] ? Number(form[key]) : null;
  Object.assign(input, {
    starts_on: storedDate(form.starts_on),
    ends_on: storedDate(form.ends_on),
    weekdays: storedWeekdays(form.weekdays),
    time_from: storedTime(form.time_from),
    time_to: storedTime(form.time_to),
    priority: Math.trunc(Number(form.priority) || 0),
    is_active: Boolean(form.is_active),
    targets:
      cart || scope === 'all' ? [] : form.targets.map((t) => ({ target_type: t.target_type, target_id: t.target_id })),
  });
  return { input };
}

// Sends the form: update_promotion for an open promotion, else
// create_promotion. Answers { ok, message } for the screen to show.
export async function savePromotion(form, { invoke, localId = null }) {
  const built = buildPromotionInput(form);
  if (built.error) return { ok: false, message: built.error };
  try {
    if (localId) {
      await invoke('update_promotion', { localId, input: built.input });
      return { ok: true, message: 'Promoción actualizada.' };
    }
    await invoke('create_promotion', { input: built.input });
    return { ok: true, message: 'Promoción creada.' };
  } catch (failure) {
    const sentence = typeof failure === 'string' && failure.trim() ? failure : null;
    return { ok: false, message: sentence ?? 'No se pudo guardar la promoción.' };
  }
}
