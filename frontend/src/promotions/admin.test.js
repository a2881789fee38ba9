// The promotions tab's logic: stored forms, column texts and the save.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  appliesToText,
  buildPromotionInput,
  formOfPromotion,
  newPromotionForm,
  ruleText,
  savePromotion,
  statusText,
  storedWeekdays,
  validityText,
} from './admin.js';

test('stored forms of days, dates and times', () => {
  assert.equal(storedWeekdays([1, 2, 3, 4, 5, 6, 7]), null);
  assert.equal(storedWeekdays([5, 1]), '1,5');
  assert.equal(storedWeekdays([]), null);
  const form = { ...newPromotionForm(), name: ' Noche ', scope: 'all', starts_on: '', ends_on: '2025-08-31',
                 time_from: '22:00', time_to: '', weekdays: [7, 6] };
  const { input } = buildPromotionInput(form);
  assert.deepEqual(
    [input.name, input.starts_on, input.ends_on, input.time_from, input.time_to, input.weekdays],
    ['Noche', null, '2025-08-31', '22:00', null, '6,7'],
  );
});

test('a form opened from a stored promotion', () => {
  const form = formOfPromotion({
    name: 'x', kind: 'nxm', scope: 'product', percent: null, buy_qty: 3, pay_qty: 2, fixed_price: null,
    min_qty: null, min_amount: null, starts_on: null, ends_on: '2025-01-31', weekdays: '1, 0,x,5', time_from: null,
    time_to: null, priority: 2, is_active: false,
    targets: [{ target_type: 'product', target_id: 9, target_name: 'Cola' }],
  });
  assert.deepEqual(
    [form.percent, form.buy_qty, form.pay_qty, form.min_qty, form.min_amount, form.weekdays, form.ends_on,
     form.starts_on, form.is_active, form.targets.length],
    [10, 3, 2, 6, 50, [1, 5], '2025-01-31', '', false, 1],
  );
});

test('switching to cart_amount sends scope all, no targets and only its numbers', () => {
  const form = { ...newPromotionForm(), name: 'Compra grande', kind: 'cart_amount', scope: 'category',
                 targets: [{ target_type: 'category', target_id: 3 }] };
  assert.deepEqual(buildPromotionInput(form).input, {
    name: 'Compra grande', kind: 'cart_amount', scope: 'all', percent: 10, buy_qty: null, pay_qty: null,
    fixed_price: null, min_qty: null, min_amount: 50, starts_on: null, ends_on: null, weekdays: null,
    time_from: null, time_to: null, priority: 0, is_active: true, targets: [],
  });
});

test('the column texts', () => {
  const cases = [
    [{ kind: 'percent', percent: 20 }, '\u221220%'],
    [{ kind: 'nxm', buy_qty: 2, pay_qty: 1 }, 'Lleva 2, paga 1'],
    [{ kind: 'fixed_price', fixed_price: 4.5 }, 'Precio $4.50'],
    [{ kind: 'qty_tier', percent: 10, min_qty: 6 }, '\u221210% desde 6 u.'],
    [{ kind: 'cart_amount', percent: 5, min_amount: 50 }, '\u22125% sobre $50.00'],
  ];
  for (const [p, text] of cases) assert.equal(ruleText(p), text);
  assert.equal(appliesToText({ kind: 'cart_amount', scope: 'product', target_count: 3 }), 'Toda la venta');
  assert.equal(appliesToText({ kind: 'percent', scope: 'all', target_count: 0 }), 'Todo el catálogo');
  assert.equal(appliesToText({ kind: 'percent', scope: 'product', target_count: 1 }), '1 producto');
  assert.equal(appliesToText({ kind: 'percent', scope: 'category', target_count: 2 }), '2 categorías');
  assert.deepEqual(validityText({}), { dates: 'Sin límite', times: null });
  assert.deepEqual(validityText({ starts_on: '2025-01-01', time_from: '22:00', time_to: '02:00' }), {
    dates: '2025-01-01 → …',
    times: '22:00–02:00',
  });
  const now = new Date('2025-03-01T12:00:00Z');
  assert.equal(statusText({ is_active: true, in_date_range: false, ends_on: '2025-02-28' }, now), 'Vencida');
  assert.equal(statusText({ is_active: true, in_date_range: false, starts_on: '2025-03-02' }, now), 'Programada');
  assert.equal(statusText({ is_active: false, in_date_range: false, ends_on: '2025-02-28' }, now), 'Pausada');
  assert.equal(statusText({ is_active: true, in_date_range: true }, now), 'Vigente');
});

test('saving: the checks, the two commands and their messages', async () => {
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push([cmd, args.localId ?? null]);
    if (args.input.name === 'Rota') throw 'El porcentaje debe estar entre 0 y 100';
    if (args.input.name === 'Muda') throw { code: 1 };
  };
  const base = { ...newPromotionForm(), targets: [{ target_type: 'product', target_id: 1 }] };
  const cases = [
    [{ ...base, name: '  ' }, null, 'Ponle un nombre a la promoción.'],
    [{ ...base, name: 'A', targets: [] }, null, 'Agrega al menos un producto.'],
    [{ ...base, name: 'A', scope: 'category', targets: [] }, null, 'Agrega al menos una categoría.'],
    [{ ...base, name: 'A' }, null, 'Promoción creada.'],
    [{ ...base, name: 'A' }, 'p1', 'Promoción actualizada.'],
    [{ ...base, name: 'Rota' }, null, 'El porcentaje debe estar entre 0 y 100'],
    [{ ...base, name: 'Muda' }, 'p1', 'No se pudo guardar la promoción.'],
  ];
  for (const [form, localId, message] of cases) {
    assert.equal((await savePromotion(form, { invoke, localId })).message, message);
  }
  assert.deepEqual(calls, [
    ['create_promotion', null],
    ['update_promotion', 'p1'],
    ['create_promotion', null],
    ['update_promotion', 'p1'],
  ]);
});
