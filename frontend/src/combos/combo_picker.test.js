// The combo pickers' logic under node's own test runner.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  LOAD_ERROR,
  OFFLINE_FULL,
  canAddPick,
  canReopenChoices,
  clickOption,
  comboOrderLine,
  confirmedChoices,
  displayGroupName,
  groupPickerFooter,
  groupProgress,
  groupRuleLine,
  initialVariantCount,
  openComboPicker,
  optionKey,
  optionPriceLabel,
  pickerSections,
  priceGroupPicks,
  selectionOfChoices,
  stalePicks,
  stepOption,
  variantKey,
  variantPickerFooter,
  variantPickerPicks,
  variantRowPrice,
} from './combo_picker.js';

const ONLINE = 'cloud';

// A page command call answering from a table, recording what was asked.
function fakeInvoke(answers) {
  const calls = [];
  const invoke = async (name, args) => {
    calls.push(`${name}:${JSON.stringify(args)}`);
    const answer = answers[name];
    if (answer instanceof Error) throw answer;
    return answer;
  };
  return { invoke, calls };
}

const bebida = {
  id: 11,
  nombre: 'BEBIDA',
  orden: 1,
  minimo: 1,
  maximo: 2,
  incluidas: 1,
  imprimir_con_anterior: true,
  options: [
    { id: 20, product_id: 7, product_name: 'Cola', quantity: 1, precio_exceso: 0.5 },
    { id: 21, product_id: 8, product_name: 'Jugo', quantity: 1, precio_exceso: 1.0 },
  ],
};
const postre = { id: 9, nombre: 'postre', orden: 2, minimo: 0, maximo: null, incluidas: null, options: [] };
const papas = { id: 31, product_id: 3, product_name: 'Papas', quantity: 2, extra_price: 1.5 };

test('when each picker opens', async (t) => {
  const cases = [
    { label: 'groups outside the offline edition', edition: ONLINE, groups: [bebida], variants: [papas], kind: 'groups',
      calls: ['fetch_combo_variants:{"comboId":-4}', 'fetch_combo_variant_groups:{"comboId":-4}'] },
    { label: 'only variants', edition: ONLINE, groups: [], variants: [papas], kind: 'variants',
      calls: ['fetch_combo_variants:{"comboId":-4}', 'fetch_combo_variant_groups:{"comboId":-4}'] },
    { label: 'nothing to choose', edition: ONLINE, groups: [], variants: [], kind: 'none' },
    { label: 'the offline edition never asks for groups', edition: OFFLINE_FULL, groups: [bebida], variants: [],
      kind: 'none', calls: ['fetch_combo_variants:{"comboId":-4}'] },
    { label: 'the offline edition offers the variants', edition: OFFLINE_FULL, groups: [bebida], variants: [papas],
      kind: 'variants' },
    { label: 'a failed variant call', edition: ONLINE, groups: [bebida], variants: new Error('x'), kind: 'error' },
    { label: 'a failed group call', edition: ONLINE, groups: new Error('x'), variants: [papas], kind: 'error' },
    { label: 'a failure is ignored offline', edition: OFFLINE_FULL, groups: [], variants: new Error('x'), kind: 'none' },
  ];
  for (const c of cases) {
    await t.test(c.label, async () => {
      const { invoke, calls } = fakeInvoke({ fetch_combo_variants: c.variants, fetch_combo_variant_groups: c.groups });
      const opened = await openComboPicker(invoke, c.edition, { id: -4, name: 'Menú' });
      assert.equal(opened.kind, c.kind);
      if (c.calls) assert.deepEqual(calls, c.calls);
      if (c.kind === 'error') assert.equal(opened.message, LOAD_ERROR);
      if (c.kind === 'variants') assert.equal(opened.title, 'Variantes — Menú');
    });
  }
  assert.equal(canReopenChoices(OFFLINE_FULL), false);
  assert.equal(canReopenChoices(ONLINE), true);
});

test('rule lines, progress and names of the sections', () => {
  const rules = [
    [{ minimo: 2, maximo: 2 }, 'Elige 2', 1, '1 de 2'],
    [{ minimo: 0, maximo: 0 }, 'Elige 0', 0, '0 de 0'],
    [{ minimo: 1, maximo: null }, 'Elige al menos 1', 3, '3 de 1'],
    [{ minimo: 0 }, 'Opcional', 2, '2 elegidas'],
    [{ minimo: 1, maximo: 3 }, 'Elige de 1 a 3', 0, '0 de 1'],
    [{ minimo: 0, maximo: 3 }, 'Elige hasta 3', 1, '1 de 3'],
  ];
  for (const [group, rule, count, progress] of rules) {
    assert.equal(groupRuleLine(group), rule, JSON.stringify(group));
    assert.equal(groupProgress(group, count), progress, JSON.stringify(group));
  }
  assert.deepEqual(['BEBIDAS', 'postres', 'Papas Fritas', 'ÑOQUIS', 'a'].map(displayGroupName),
    ['Bebidas', 'Postres', 'Papas Fritas', 'Ñoquis', 'A']);
  const sections = pickerSections([postre, bebida, { ...postre, id: 3, nombre: 'Extra' }], [papas]);
  assert.deepEqual(sections.map((s) => [s.title, s.rule]), [
    ['Bebida', 'Elige de 1 a 2'], ['Extra', 'Opcional'], ['Postre', 'Opcional'],
    ['Otras opciones · para todo el combo', 'Opcional']]);
  assert.deepEqual(pickerSections([postre], []).map((s) => s.kind), ['group']);
});

test('picks within a group and the footer', () => {
  let selection = new Map();
  let footer = groupPickerFooter([bebida, postre], [papas], selection);
  assert.deepEqual(footer, { sum: 'Suma al combo: $0.00', missing: 'Falta elegir: Bebida', over: null,
    canConfirm: false });
  selection = clickOption(selection, bebida, optionKey(bebida.options[0]));
  selection = stepOption(selection, bebida, optionKey(bebida.options[0]), +1);
  assert.equal(canAddPick(bebida, selection), false);
  assert.equal(stepOption(selection, bebida, optionKey(bebida.options[1]), +1), selection);
  assert.equal(clickOption(selection, bebida, optionKey(bebida.options[1])).has(optionKey(bebida.options[1])), false);
  selection = clickOption(selection, null, variantKey(papas));
  footer = groupPickerFooter([bebida, postre], [papas], selection);
  assert.deepEqual(footer, { sum: 'Suma al combo: +$2.00', missing: null, over: null, canConfirm: true });
  const tooMany = new Map(selection).set(optionKey(bebida.options[1]), 1);
  assert.equal(groupPickerFooter([bebida], [], tooMany).over, 'Supera el máximo: Bebida');
  assert.equal(groupPickerFooter([bebida], [], tooMany).canConfirm, false);
  // Clicking a chosen option takes all its picks away; "−" one.
  assert.equal(clickOption(selection, bebida, optionKey(bebida.options[0])).has(optionKey(bebida.options[0])), false);
  assert.equal(stepOption(selection, bebida, optionKey(bebida.options[0]), -1).get(optionKey(bebida.options[0])), 1);
});

test('earlier picks no longer offered block the confirmation', () => {
  const earlier = [
    { group_id: 11, combo_product_variant_id: 20, quantity: 1 },
    { group_id: 11, combo_product_variant_id: 99, quantity: 1, product_name: 'Agua' },
    { group_id: null, id: 31, quantity: 2 },
    { group_id: null, id: 77, quantity: 1 },
  ];
  const selection = selectionOfChoices(earlier, [bebida], [papas]);
  assert.deepEqual([...selection], [['g:20', 1], ['v:31', 2]]);
  const stale = stalePicks(earlier, [bebida], [papas]);
  assert.deepEqual(stale.map((s) => s.combo_product_variant_id ?? s.id), [99, 77]);
  assert.equal(groupPickerFooter([bebida], [papas], selection, stale).canConfirm, false);
  assert.equal(groupPickerFooter([bebida], [papas], selection, []).canConfirm, true);
});

test('the allowance covers the dearest options first', () => {
  const group = (incluidas, options) => ({ id: 1, incluidas, options });
  const opt = (id, precio) => ({ id, precio_exceso: precio });
  const cases = [
    { label: 'one included of two', groups: [group(1, [opt(1, 0.5), opt(2, 1)])],
      picks: [[1, 1, 1], [1, 2, 1]], charges: { 1: [0.5, 0], 2: [0, 1] }, total: 0.5 },
    { label: 'a tie goes to the lower id', groups: [group(1, [opt(5, 1), opt(4, 1)])],
      picks: [[1, 5, 1], [1, 4, 1]], charges: { 4: [0, 1], 5: [1, 0] }, total: 1 },
    { label: 'picks of one option are summed', groups: [group('2', [opt(1, 2)])],
      picks: [[1, 1, 2], [1, 1, undefined], [1, 1, -3]], charges: { 1: [2, 2] }, total: 2 },
    { label: 'an allowance that is no number', groups: [group('muchas', [opt(1, 2)])],
      picks: [[1, 1, 1]], charges: { 1: [2, 0] }, total: 2 },
    { label: 'a negative or fractional allowance', groups: [group(-1, [opt(1, 1)]), { id: 2, incluidas: 1.9, options: [opt(2, 1)] }],
      picks: [[1, 1, 1], [2, 2, 2]], charges: { 1: [1, 0], 2: [1, 1] }, total: 2 },
    { label: 'four decimals', groups: [group(0, [opt(1, 0.123456), opt(2, 0.00004)])],
      picks: [[1, 1, 1], [1, 2, 1]], charges: { 1: [0.1235, 0], 2: [0, 0] }, total: 0.1235 },
    { label: 'a whole number within a billionth', groups: [group(3, [opt(1, 1)])],
      picks: [[1, 1, 1.0000000001]], charges: { 1: [0, 1] }, total: 0 },
    { label: 'an option of a group not served', groups: [group(1, [opt(1, 1)])],
      picks: [[8, 9, 2, 0.75], [8, 10, 1]], charges: { 9: [1.5, 0], 10: [0, 0] }, total: 1.5 },
  ];
  for (const c of cases) {
    const picks = c.picks.map(([group_id, id, quantity, precio_adicional]) => ({ group_id, id, quantity, precio_adicional }));
    const priced = priceGroupPicks(c.groups, picks);
    const charges = Object.fromEntries([...priced.options].map(([id, o]) => [id, [o.monto_cobrado, o.included_quantity]]));
    assert.deepEqual(charges, c.charges, c.label);
    assert.equal(priced.groupsTotal, c.total, c.label);
  }
});

// A small deterministic generator, so a failure repeats.
function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state % n;
  };
}

const round4 = (x) => Math.round(x * 10000) / 10000;

// The least total over every way of spreading each group's allowance.
function leastTotal(groups, counts) {
  let best = 0;
  for (const group of groups) {
    const options = group.options.filter((o) => counts.get(o.id) > 0);
    const allowance = Math.max(0, Math.trunc(Number(group.incluidas)) || 0);
    let least = Infinity;
    const spread = (i, left, sum) => {
      if (i === options.length) {
        least = Math.min(least, sum);
        return;
      }
      const picks = counts.get(options[i].id);
      for (let inc = 0; inc <= Math.min(picks, left); inc += 1) {
        spread(i + 1, left - inc, sum + round4((picks - inc) * options[i].precio_exceso));
      }
    };
    spread(0, allowance, 0);
    best += least;
  }
  return round4(best);
}

test('the charged total is the least over every spread of the allowance', () => {
  const next = generator(20261219);
  const prices = [0, 0.25, 0.5, 1, 1.5, 2.75, 0.1];
  for (let round = 0; round < 300; round += 1) {
    const groups = [];
    const picks = [];
    const counts = new Map();
    let id = 1;
    for (let g = 0; g <= next(3); g += 1) {
      const options = [];
      for (let o = 0; o <= next(4); o += 1) {
        const option = { id: id++, precio_exceso: prices[next(prices.length)] };
        options.push(option);
        const count = next(4);
        counts.set(option.id, count);
        // Picks may come in pieces, each counted.
        for (let k = 0; k < count; k += 1) picks.push({ group_id: g + 1, id: option.id, quantity: 1 });
      }
      groups.push({ id: g + 1, incluidas: next(5), options });
    }
    const priced = priceGroupPicks(groups, picks);
    assert.equal(priced.groupsTotal, leastTotal(groups, counts), JSON.stringify({ groups, picks }));
  }
});

test('price labels of the options', () => {
  const none = new Map();
  assert.equal(optionPriceLabel([bebida], [papas], none, null, papas), '+$1.50');
  // With no picks, what one pick would be charged: the dearest is included.
  assert.equal(optionPriceLabel([bebida], [papas], none, bebida, bebida.options[0]), 'Incluido');
  const jugo = new Map([[optionKey(bebida.options[1]), 1]]);
  assert.equal(optionPriceLabel([bebida], [papas], jugo, bebida, bebida.options[1]), 'Incluido');
  assert.equal(optionPriceLabel([bebida], [papas], jugo, bebida, bebida.options[0]), '+$0.50');
});

test('the variant picker', () => {
  assert.deepEqual([{ quantity: 3 }, { quantity: null }, { quantity: 0 }, { quantity: 2.6 }].map(initialVariantCount),
    [3, 1, 1, 2]);
  assert.equal(variantRowPrice(papas), '+$ 1.50');
  const rows = [
    { variant: papas, ticked: true, count: 2 },
    { variant: { id: 32, product_id: 4, product_name: 'Sal' }, ticked: true, count: '' },
    { variant: { id: 33, product_id: 5, product_name: 'No', extra_price: 9 }, ticked: false, count: 1 },
  ];
  assert.equal(variantPickerFooter(rows), 'Adicional: $ 3.00');
  assert.deepEqual(variantPickerPicks(rows), [
    { product_id: 3, product_name: 'Papas', quantity: 2, extra_price: 1.5 },
    { product_id: 4, product_name: 'Sal', quantity: 1, extra_price: 0 },
  ]);
});

test('what the order line receives', () => {
  const selection = new Map([[optionKey(bebida.options[0]), 2], [optionKey(bebida.options[1]), 1], [variantKey(papas), 2]]);
  const choices = confirmedChoices([bebida], [papas], selection);
  assert.deepEqual(choices.map((c) => [c.product_name, c.group_id, c.group_name, c.quantity, c.monto_cobrado,
    c.included_quantity, c.con_incluidos, c.imprimir_con_anterior, c.combo_product_variant_id]), [
    ['Cola', 11, 'BEBIDA', 2, 1, 0, true, true, 20],
    ['Jugo', 11, 'BEBIDA', 1, 0, 1, true, true, 21],
    ['Papas', null, undefined, 2, undefined, undefined, undefined, undefined, undefined],
  ]);
  const line = comboOrderLine({ basePrice: 8, choices, note: 'sin hielo',
    extras: [{ name: 'Queso', price: 0.5, count: 2 }, { name: 'Servilletas', price: 0, count: 1 }] });
  assert.equal(line.unitPrice, 8 + 1 + 0 + 3 + 1);
  assert.equal(line.kitchenNote, '2x Cola, 1x Jugo, 2x Papas · sin hielo · 2x Queso (+0.50) · 1x Servilletas');
  assert.equal(line.choices, choices);
  const loose = comboOrderLine({ basePrice: 5, choices: [{ product_id: 3, product_name: 'Papas', quantity: 2,
    extra_price: 1.5 }] });
  assert.equal(loose.unitPrice, 8);
  assert.equal(loose.kitchenNote, '2x Papas');
  assert.equal(comboOrderLine({ basePrice: 5, choices: [{ product_name: 'Pan', extra_price: 1 }], note: '  ' })
    .kitchenNote, '1x Pan');
});
