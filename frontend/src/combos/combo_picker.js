// The combo pickers of the restaurant sale screen: when a picker opens, the
// rules and texts of its sections, the price of the picks and what the order
// line receives. The native side only serves the options
// (fetch_combo_variants, fetch_combo_variant_groups) and stores the choices
// with the line. The views call these functions; `invoke` is the page's
// command call (name, arguments) answering a promise.

export const OFFLINE_FULL = 'offline_full';
export const LOAD_ERROR = 'No se pudieron cargar las opciones del combo. Intenta de nuevo.';
export const VARIANT_PICKER_HINT =
  'Elige las variantes que se agregan a este producto. Suman su precio adicional al total.';
export const GROUP_PICKER_TITLE = 'Elige las opciones del combo';
export const LOOSE_SECTION_TITLE = 'Otras opciones · para todo el combo';
export const STALE_PICKS_TEXT =
  'Estas opciones ya no están disponibles. Quítalas para confirmar una nueva elección.';

const WHOLE_TOLERANCE = 0.000000001;

// Halves away from zero, at `places` decimals.
function roundTo(value, places) {
  const factor = 10 ** places;
  return (Math.sign(value) * Math.round(Math.abs(value) * factor)) / factor;
}

function twoDecimals(value) {
  return roundTo(Number(value) || 0, 2).toFixed(2);
}

// A count given as a number, or 1 when it has none; never below 0.
function pickCount(quantity) {
  if (quantity === undefined || quantity === null) return 1;
  const n = Number(quantity);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// ---- opening ----

// The options of a combo. In the "offline_full" edition the choice groups are
// not asked for, although the native side serves them: kept so on purpose,
// that edition offers only loose variants. There a failed call counts as no
// options; elsewhere it stops the picker.
export async function loadComboOptions(invoke, edition, comboId) {
  const offline = edition === OFFLINE_FULL;
  try {
    const variants = (await invoke('fetch_combo_variants', { comboId })) ?? [];
    const groups = offline ? [] : ((await invoke('fetch_combo_variant_groups', { comboId })) ?? []);
    return { ok: true, variants, groups };
  } catch (error) {
    if (offline) return { ok: true, variants: [], groups: [] };
    return { ok: false, message: LOAD_ERROR };
  }
}

// Which picker a combo added to the order opens: "groups", "variants", or
// "none" (the combo goes in as a line without choices); "error" with its
// message when the options could not be loaded.
export async function openComboPicker(invoke, edition, combo) {
  const loaded = await loadComboOptions(invoke, edition, combo.id);
  if (!loaded.ok) return { kind: 'error', message: loaded.message };
  const { groups, variants } = loaded;
  if (groups.length > 0) return { kind: 'groups', title: GROUP_PICKER_TITLE, groups, variants };
  if (variants.length > 0) {
    return { kind: 'variants', title: variantPickerTitle(combo.name), hint: VARIANT_PICKER_HINT, variants };
  }
  return { kind: 'none' };
}

// Whether the choices of a line already in the cart may be opened again.
export function canReopenChoices(edition) {
  return edition !== OFFLINE_FULL;
}

// ---- variant picker ----

export function variantPickerTitle(comboName) {
  return `Variantes — ${comboName}`;
}

// The count a ticked row starts at: the variant's quantity, whole, at least 1.
export function initialVariantCount(variant) {
  const n = Math.trunc(Number(variant.quantity));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

export function variantRowPrice(variant) {
  return `+$ ${twoDecimals(variant.extra_price)}`;
}

// rows: [{ variant, ticked, count }]
export function variantPickerFooter(rows) {
  let sum = 0;
  for (const row of rows) {
    if (row.ticked) sum += (Number(row.variant.extra_price) || 0) * (Number(row.count) || 1);
  }
  return `Adicional: $ ${twoDecimals(sum)}`;
}

export function variantPickerPicks(rows) {
  return rows
    .filter((row) => row.ticked)
    .map((row) => ({
      product_id: row.variant.product_id,
      product_name: row.variant.product_name,
      quantity: Number(row.count) || 1,
      extra_price: Number(row.variant.extra_price) || 0,
    }));
}

// ---- group picker: sections and rules ----

export function sortedGroups(groups) {
  return [...groups].sort((a, b) => (a.orden ?? 0) - (b.orden ?? 0) || a.id - b.id);
}

// A name written all in capitals or all in small letters shows with only its
// first letter in capitals; a mixed one as stored.
export function displayGroupName(name) {
  const text = String(name ?? '');
  const upper = text.toLocaleUpperCase('es');
  const lower = text.toLocaleLowerCase('es');
  if (text !== upper && text !== lower) return text;
  return lower.charAt(0).toLocaleUpperCase('es') + lower.slice(1);
}

function hasMaximum(group) {
  return group.maximo !== null && group.maximo !== undefined;
}

export function groupRuleLine(group) {
  const min = Number(group.minimo) || 0;
  if (!hasMaximum(group)) return min > 0 ? `Elige al menos ${min}` : 'Opcional';
  if (group.maximo === min) return `Elige ${min}`;
  return min > 0 ? `Elige de ${min} a ${group.maximo}` : `Elige hasta ${group.maximo}`;
}

export function groupProgress(group, count) {
  const min = Number(group.minimo) || 0;
  if (min > 0) return `${count} de ${min}`;
  if (hasMaximum(group)) return `${count} de ${group.maximo}`;
  return `${count} elegidas`;
}

// The picker's sections: the groups by order then id, then the loose
// variants when there are any.
export function pickerSections(groups, variants) {
  const sections = sortedGroups(groups).map((group) => ({
    kind: 'group',
    group,
    title: displayGroupName(group.nombre),
    rule: groupRuleLine(group),
  }));
  if (variants.length > 0) sections.push({ kind: 'loose', title: LOOSE_SECTION_TITLE, rule: 'Opcional', variants });
  return sections;
}

// ---- group picker: the selection ----
// A selection maps a key ("g:" + option id, "v:" + variant id) to its picks.

export function optionKey(option) {
  return `g:${option.id}`;
}
export function variantKey(variant) {
  return `v:${variant.id}`;
}

export function groupPickCount(group, selection) {
  let count = 0;
  for (const option of group.options ?? []) count += selection.get(optionKey(option)) ?? 0;
  return count;
}

// A pick that would take the group above its maximum is refused.
export function canAddPick(group, selection) {
  return !hasMaximum(group) || groupPickCount(group, selection) + 1 <= group.maximo;
}

// Clicking an option not chosen adds one pick; clicking a chosen one removes
// all its picks. `group` is null for a loose variant.
export function clickOption(selection, group, key) {
  const next = new Map(selection);
  if (next.has(key)) {
    next.delete(key);
  } else if (!group || canAddPick(group, selection)) {
    next.set(key, 1);
  }
  return next;
}

// "+" and "−": one pick more or less.
export function stepOption(selection, group, key, step) {
  const next = new Map(selection);
  const count = next.get(key) ?? 0;
  if (step > 0) {
    if (group && !canAddPick(group, selection)) return selection;
    next.set(key, count + 1);
  } else if (count <= 1) {
    next.delete(key);
  } else {
    next.set(key, count - 1);
  }
  return next;
}

// The picks a reopened line had, as a selection of what is still offered.
export function selectionOfChoices(choices, groups, variants) {
  const selection = new Map();
  for (const choice of choices ?? []) {
    const key = choiceKey(choice, groups, variants);
    if (key) selection.set(key, (selection.get(key) ?? 0) + pickCount(choice.quantity));
  }
  return selection;
}

function choiceKey(choice, groups, variants) {
  if (choice.group_id !== null && choice.group_id !== undefined) {
    const group = groups.find((g) => g.id === choice.group_id);
    const option = group?.options?.find((o) => o.id === choice.combo_product_variant_id);
    return option ? optionKey(option) : null;
  }
  const variant = variants.find((v) => v.id === choice.id);
  return variant ? variantKey(variant) : null;
}

// The picks kept from an earlier choice whose option is no longer offered.
export function stalePicks(choices, groups, variants) {
  return (choices ?? []).filter((choice) => choiceKey(choice, groups, variants) === null);
}

// ---- pricing ----

// The price of picks of choice-group options. picks: [{ group_id, id (the
// option's id), quantity, precio_adicional }]. Each group's allowance of
// included picks covers its dearest options first. Answers the charge and
// the included count per option id, and the groups' total.
export function priceGroupPicks(groups, picks) {
  const byOption = new Map();
  for (const pick of picks) {
    const entry = byOption.get(pick.id) ?? { pick, count: 0 };
    entry.count += pickCount(pick.quantity);
    byOption.set(pick.id, entry);
  }
  const options = new Map();
  let total = 0;
  for (const [id, { pick, count }] of byOption) {
    const group = groups.find((g) => g.id === pick.group_id);
    if (!group) {
      const charge = roundTo((Number(pick.precio_adicional) || 0) * count, 4);
      options.set(id, { monto_cobrado: charge, included_quantity: 0 });
      total += charge;
    }
  }
  for (const group of groups) {
    const allowanceRead = Math.trunc(Number(group.incluidas));
    let allowance = Number.isFinite(allowanceRead) && allowanceRead > 0 ? allowanceRead : 0;
    const picked = (group.options ?? [])
      .filter((option) => byOption.has(option.id) && byOption.get(option.id).pick.group_id === group.id)
      .sort((a, b) => (Number(b.precio_exceso) || 0) - (Number(a.precio_exceso) || 0) || a.id - b.id);
    for (const option of picked) {
      const count = byOption.get(option.id).count;
      let included = Math.min(count, allowance);
      allowance -= included;
      const charge = roundTo((count - included) * (Number(option.precio_exceso) || 0), 4);
      if (Math.abs(included - Math.round(included)) < WHOLE_TOLERANCE) included = Math.round(included);
      options.set(option.id, { monto_cobrado: charge, included_quantity: included });
      total += charge;
    }
  }
  return { options, groupsTotal: roundTo(total, 4) };
}

function groupPicksOfSelection(groups, selection) {
  const picks = [];
  for (const group of groups) {
    for (const option of group.options ?? []) {
      const count = selection.get(optionKey(option));
      if (count) picks.push({ group_id: group.id, id: option.id, quantity: count });
    }
  }
  return picks;
}

// The groups' charges and the picker's total (the loose variants added).
export function priceSelection(groups, variants, selection) {
  const priced = priceGroupPicks(groups, groupPicksOfSelection(groups, selection));
  let total = priced.groupsTotal;
  for (const variant of variants) {
    const count = selection.get(variantKey(variant));
    if (count) total += (Number(variant.extra_price) || 0) * count;
  }
  return { ...priced, total };
}

// The price label of an option: for a loose variant its extra price; for a
// group option what its picks are charged, or one pick when it has none.
export function optionPriceLabel(groups, variants, selection, group, item) {
  if (!group) return `+$${twoDecimals(item.extra_price)}`;
  let probe = selection;
  if (!selection.get(optionKey(item))) probe = new Map(selection).set(optionKey(item), 1);
  const charge = priceGroupPicks(groups, groupPicksOfSelection(groups, probe)).options.get(item.id)?.monto_cobrado ?? 0;
  return charge > 0 ? `+$${twoDecimals(charge)}` : 'Incluido';
}

// The footer lines and whether the choice may be confirmed.
export function groupPickerFooter(groups, variants, selection, stale = []) {
  const { total } = priceSelection(groups, variants, selection);
  const missing = [];
  const over = [];
  for (const group of sortedGroups(groups)) {
    const count = groupPickCount(group, selection);
    const min = Number(group.minimo) || 0;
    if (min > 0 && count < min) missing.push(displayGroupName(group.nombre));
    if (hasMaximum(group) && count > group.maximo) over.push(displayGroupName(group.nombre));
  }
  return {
    sum: `Suma al combo: ${total > 0 ? '+$' : '$'}${twoDecimals(total)}`,
    missing: missing.length > 0 ? `Falta elegir: ${missing.join(', ')}` : null,
    over: over.length > 0 ? `Supera el máximo: ${over.join(', ')}` : null,
    canConfirm: missing.length === 0 && over.length === 0 && stale.length === 0,
  };
}

// ---- confirmation ----

// The choices the order line keeps: group options with their charge and
// included picks, loose variants with their picks.
export function confirmedChoices(groups, variants, selection) {
  const { options } = priceSelection(groups, variants, selection);
  const choices = [];
  for (const group of sortedGroups(groups)) {
    for (const option of group.options ?? []) {
      const count = selection.get(optionKey(option));
      if (!count) continue;
      const priced = options.get(option.id);
      choices.push({
        ...option,
        group_id: group.id,
        group_name: group.nombre,
        con_incluidos: Number(group.incluidas) > 0,
        imprimir_con_anterior: Boolean(group.imprimir_con_anterior),
        combo_product_variant_id: option.id,
        quantity: count,
        monto_cobrado: priced.monto_cobrado,
        included_quantity: priced.included_quantity,
      });
    }
  }
  for (const variant of variants) {
    const count = selection.get(variantKey(variant));
    if (count) choices.push({ ...variant, group_id: null, quantity: count });
  }
  return choices;
}

// What the order line receives: its choices, its unit price (the combo's
// base price, each choice's charge or extra price × picks, the extras) and
// its kitchen note. extras: [{ name, price, count }].
export function comboOrderLine({ basePrice, choices = [], note = '', extras = [] }) {
  let unitPrice = Number(basePrice) || 0;
  for (const choice of choices) {
    if (choice.monto_cobrado !== undefined && choice.monto_cobrado !== null) {
      unitPrice += Number(choice.monto_cobrado) || 0;
    } else {
      unitPrice += (Number(choice.extra_price) || 0) * pickCount(choice.quantity);
    }
  }
  for (const extra of extras) unitPrice += (Number(extra.price) || 0) * (Number(extra.count) || 0);
  const chosen = choices.map((choice) => `${choice.quantity ?? 1}x ${choice.product_name ?? ''}`).join(', ');
  const extrasText = extras
    .map((extra) => {
      const price = Number(extra.price) || 0;
      return `${extra.count}x ${extra.name}${price > 0 ? ` (+${twoDecimals(price)})` : ''}`;
    })
    .join(' · ');
  const kitchenNote = [chosen, String(note ?? '').trim() === '' ? '' : note, extrasText]
    .filter((part) => part !== '')
    .join(' · ');
  return { choices, unitPrice, kitchenNote };
}
