// The promotion engine against its edge cases, and against an independent
// Python model over seeded random carts and promotion lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { applyPromotions } from './engine.js';

const ORACLE = fileURLToPath(new URL('../../../tests/support/promotion_engine_oracle.py', import.meta.url));

// Saturday 2025-03-01, in local time.
const SATURDAY_NOON = new Date(2025, 2, 1, 12, 0);

function promo(fields) {
  return {
    local_id: fields.name,
    scope: 'all',
    percent: null,
    buy_qty: null,
    pay_qty: null,
    fixed_price: null,
    min_qty: null,
    min_amount: null,
    weekdays: null,
    time_from: null,
    time_to: null,
    priority: 0,
    product_ids: [],
    category_ids: [],
    ...fields,
  };
}

function line(fields) {
  return { product_id: 1, quantity: 1, Unit_price: 10, tax_percent: 0, tax_method: '1', discount: 0, ...fields };
}

function run(cart, promotions, context = {}) {
  return applyPromotions(cart, promotions, { now: SATURDAY_NOON, categoryOf: () => null, ...context });
}

const quiet = (fn) => {
  const warn = console.warn;
  const warnings = [];
  console.warn = (...args) => warnings.push(args);
  try {
    return { value: fn(), warnings };
  } finally {
    console.warn = warn;
  }
};

function near(a, b, where) {
  if (typeof a === 'number' && typeof b === 'number') {
    assert.ok(Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a)), `${where}: ${a} != ${b}`);
  } else {
    assert.deepEqual(a, b, where);
  }
}

test('edge cases of the line promotions', () => {
  const twoForOne = promo({ name: '2x1', kind: 'nxm', buy_qty: 2, pay_qty: 1 });
  const tier = promo({ name: 'Volumen', kind: 'qty_tier', percent: 10, min_qty: 6 });
  const offer = promo({ name: 'Oferta', kind: 'fixed_price', fixed_price: 5 });
  const cases = [
    { label: '2x1 on three units', cart: [line({ quantity: 3 })], promos: [twoForOne], discounts: [100 / 3] },
    {
      label: '2x1 over two lines of one product',
      cart: [line({ quantity: 1 }), line({ quantity: 2 })],
      promos: [twoForOne],
      discounts: [100 / 3, 100 / 3],
    },
    { label: '2x1 on one unit', cart: [line({ quantity: 1 })], promos: [twoForOne], discounts: [0] },
    { label: 'five units below the tier', cart: [line({ quantity: 5 })], promos: [tier], discounts: [0] },
    {
      label: 'six units in two lines reach the tier',
      cart: [line({ quantity: 3 }), line({ quantity: 3 })],
      promos: [tier],
      discounts: [10, 10],
    },
    { label: 'offer above the price', cart: [line({ Unit_price: 4.5 })], promos: [offer], discounts: [0] },
    {
      label: 'offer under the price, per unit',
      cart: [line({ Unit_price: 6 })],
      promos: [offer],
      discounts: [1],
      method: '2',
    },
    {
      label: "the cashier's discount stays",
      cart: [line({ discount: 2, discount_Method: '2' })],
      promos: [promo({ name: 'Todo', kind: 'percent', percent: 50 })],
      discounts: [2],
    },
  ];
  for (const c of cases) {
    const out = run(c.cart, c.promos);
    assert.equal(out.cart.length, c.discounts.length, c.label);
    out.cart.forEach((l, i) => near(l.discount, c.discounts[i], c.label));
    if (c.method) assert.equal(out.cart[0].discount_Method, c.method, c.label);
  }
});

test('one promotion per line: priority, then saving, then list order', () => {
  const cheap = promo({ name: 'A barata', kind: 'percent', percent: 5, priority: 2 });
  const rich = promo({ name: 'B rica', kind: 'percent', percent: 30, priority: 1 });
  const rich2 = promo({ name: 'C rica', kind: 'percent', percent: 30, priority: 1 });
  const richer = promo({ name: 'D rica', kind: 'percent', percent: 40, priority: 1 });
  const pick = (promos) => run([line({})], promos).cart[0]._promoName;
  assert.equal(pick([cheap, rich]), 'A barata');
  assert.equal(pick([rich, richer]), 'D rica');
  assert.equal(pick([rich, rich2]), 'B rica');
  const out = run([line({ product_id: 4 }), line({ product_id: 4 })], [rich]);
  assert.deepEqual(out.applied, [{ promotionLocalId: 'B rica', promotionName: 'B rica', productIds: [4] }]);
  assert.deepEqual(
    [out.cart[0]._promoLocalId, out.cart[0]._promoOriginalUnitPrice, out.cart[0].discount_Method],
    ['B rica', 10, '1'],
  );
});

test('the time window, the days and the categories', () => {
  const happy = promo({ name: 'Noche', kind: 'percent', percent: 10, time_from: '22:00', time_to: '02:00' });
  const at = (h, m) => run([line({})], [happy], { now: new Date(2025, 2, 1, h, m) }).cart[0].discount;
  assert.deepEqual([at(23, 30), at(1, 0), at(2, 0), at(22, 0), at(12, 0), at(21, 59), at(2, 1)], [10, 10, 10, 10, 0, 0, 0]);
  const allDay = promo({ name: 'Desde', kind: 'percent', percent: 10, time_from: '22:00' });
  assert.equal(run([line({})], [allDay]).cart[0].discount, 10);
  const weekend = promo({ name: 'Finde', kind: 'percent', percent: 10, weekdays: '6,7' });
  const on = (d) => run([line({})], [weekend], { now: new Date(2025, 2, d, 12, 0) }).cart[0].discount;
  assert.deepEqual([on(1), on(2), on(3), on(7)], [10, 10, 0, 0]);
  const blank = promo({ name: 'Blanco', kind: 'percent', percent: 10, weekdays: '  ' });
  assert.equal(run([line({})], [blank]).cart[0].discount, 10);
  const drinks = promo({ name: 'Bebidas', kind: 'percent', percent: 10, scope: 'category', category_ids: [7] });
  assert.equal(run([line({})], [drinks]).cart[0].discount, 0);
  assert.equal(run([line({})], [drinks], { categoryOf: () => 7 }).cart[0].discount, 10);
});

test('cart promotions: the largest percentage the total reaches', () => {
  const five = promo({ name: '5 desde 50', kind: 'cart_amount', percent: 5, min_amount: 50 });
  const ten = promo({ name: '10 desde 100', kind: 'cart_amount', percent: 10, min_amount: 100 });
  assert.equal(run([line({ Unit_price: 120 })], [five, ten]).globalPercent, 10);
  const lower = run([line({ Unit_price: 99.99 })], [five, ten]);
  assert.equal(lower.globalPercent, 5);
  assert.deepEqual(lower.globalPromo, { promotionLocalId: '5 desde 50', promotionName: '5 desde 50', productIds: [] });
  assert.deepEqual(lower.applied, []);
  assert.equal(lower.cart[0].discount, 0);
  const none = run([], [five]);
  assert.deepEqual(none, { cart: [], globalPercent: null, globalPromo: null, applied: [] });
});

test('a discount that cannot stand is dropped with a warning', () => {
  // 11.50 with its 15 % tax inside is 10.00 before tax: an offer of 0 would
  // take off more than the line is worth.
  const free = promo({ name: 'Regalo', kind: 'fixed_price', fixed_price: 0 });
  const cart = [line({ Unit_price: 11.5, tax_percent: 15, tax_method: '2' })];
  const { value, warnings } = quiet(() => run(cart, [free]));
  assert.equal(value.cart[0].discount, 0);
  assert.equal(value.cart[0]._promoName, undefined);
  assert.equal(warnings.length, 1);
  assert.equal(warnings[0][0], '[promociones] descuento descartado');
  assert.deepEqual(warnings[0][1], {
    promotion: 'Regalo',
    productId: 1,
    reason: 'El descuento no puede superar el subtotal de la línea',
  });
  const locked = run([line({})], [promo({ name: 'P', kind: 'percent', percent: 10 })], { isLocked: () => true });
  assert.equal(locked.cart[0].discount, 0);
});

// ---- against the independent model

function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomCase(rnd) {
  const pick = (xs) => xs[Math.floor(rnd() * xs.length)];
  const some = (xs) => xs.filter(() => rnd() < 0.4);
  const windows = [
    [null, null],
    [null, null],
    [null, null],
    ['22:00', '02:00'],
    ['08:00', '17:30'],
    ['12:00', null],
    ['00:00', '23:59'],
    ['a:b', '10:x'],
    ['12:00', '12:00'],
  ];
  const promotions = [];
  const count = Math.floor(rnd() * 7);
  for (let i = 0; i < count; i++) {
    const [from, to] = pick(windows);
    promotions.push({
      local_id: `p${i}`,
      name: pick(['Alfa', 'Beta', 'alfa', 'Gama']),
      kind: pick(['percent', 'nxm', 'fixed_price', 'qty_tier', 'cart_amount', 'otra']),
      scope: pick(['all', 'product', 'category', 'product']),
      percent: pick([null, 0, 5, 10, 12.5, 33, 100, 150]),
      buy_qty: pick([2, 3, 2.7, 1, null]),
      pay_qty: pick([1, 2, 0, null, '1']),
      fixed_price: pick([null, 0, 1, 5, 8.5, -1]),
      min_qty: pick([null, 0, 2, 3, 6]),
      min_amount: pick([null, 0, 20, 50, 100]),
      weekdays: pick([null, null, null, '', '1,2,3,4,5', '6,7', ' 3 , x', '7']),
      time_from: from,
      time_to: to,
      priority: pick([0, 0, 1, 2, '3']),
      product_ids: some([1, 2, 3, 4, 5, 6]),
      category_ids: some([10, 11, 12]),
    });
  }
  const cart = [];
  const lines = Math.floor(rnd() * 7);
  for (let i = 0; i < lines; i++) {
    const entry = {
      product_id: pick([1, 2, 3, 4, 5, 6]),
      quantity: pick([1, 2, 3, 0.5, 0, -1, 6, '2']),
      Unit_price: pick([0, 1, 4.5, 6, 10, 11.5, '7', 'x']),
      tax_percent: pick([0, 12, 15, null]),
      tax_method: pick(['1', '2', null]),
      discount: pick([0, 0, 0, 5, null]),
      discount_Method: pick(['1', '2', null]),
    };
    if (rnd() < 0.1) entry._locked = true;
    cart.push(entry);
  }
  const categories = {};
  for (const id of [1, 2, 3, 4, 5, 6]) {
    const c = pick([10, 11, 12, null, undefined]);
    if (c !== undefined) categories[String(id)] = c;
  }
  const day = new Date(2025, 0, 1 + Math.floor(rnd() * 14));
  const now = [day.getFullYear(), day.getMonth() + 1, day.getDate(), Math.floor(rnd() * 24), Math.floor(rnd() * 60)];
  return { cart, promotions, now, categories };
}

test('the engine agrees with an independent model on random carts', () => {
  const rnd = seeded(20250301);
  const cases = Array.from({ length: 4000 }, () => randomCase(rnd));
  const oracle = spawnSync('/usr/bin/python3', [ORACLE], {
    input: JSON.stringify({ cases }),
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(oracle.status, 0, oracle.stderr);
  const expected = JSON.parse(oracle.stdout);
  const { value: results } = quiet(() =>
    cases.map((c) => {
      const [y, m, d, h, mi] = c.now;
      const locked = (l) => l._locked === true;
      const categoryOf = (id) => (c.categories[String(id)] === undefined ? null : c.categories[String(id)]);
      return applyPromotions(c.cart, c.promotions, { now: new Date(y, m - 1, d, h, mi), categoryOf, isLocked: locked });
    }),
  );
  let promoted = 0;
  let global = 0;
  results.forEach((got, i) => {
    const want = expected[i];
    const where = `case ${i}`;
    assert.equal(got.cart.length, want.cart.length, where);
    got.cart.forEach((l, j) => {
      for (const key of ['discount', 'discount_Method', '_promoLocalId', '_promoName', '_promoOriginalUnitPrice']) {
        near(l[key] ?? null, want.cart[j][key] ?? null, `${where} line ${j} ${key}`);
      }
      if (l._promoLocalId) promoted++;
    });
    near(got.globalPercent, want.globalPercent, `${where} globalPercent`);
    assert.deepEqual(got.globalPromo, want.globalPromo, `${where} globalPromo`);
    assert.equal(got.applied.length, want.applied.length, `${where} applied`);
    got.applied.forEach((a, k) => {
      const b = want.applied[k];
      assert.deepEqual([a.promotionLocalId, a.promotionName], [b.promotionLocalId, b.promotionName], where);
      assert.deepEqual(a.productIds, b.productIds.map(Number), `${where} applied ${k}`);
    });
    if (got.globalPromo) global++;
  });
  // The random cases reach both roads often enough to mean something.
  assert.ok(promoted > 500, `promoted lines: ${promoted}`);
  assert.ok(global > 50, `cart promotions: ${global}`);
});
