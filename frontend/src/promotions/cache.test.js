// The active-promotion list and the category cache with a scripted command
// road and a settable clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createPromotionCache } from './cache.js';

function road(answers) {
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push(args === undefined ? cmd : [cmd, args]);
    const answer = answers[cmd];
    const value = typeof answer === 'function' ? answer(args) : answer;
    if (value instanceof Error) throw value.message;
    return value;
  };
  return { invoke, calls };
}

test('the list is asked once a minute unless forced or invalidated', async () => {
  let now = 1000;
  const served = [{ local_id: 'a', scope: 'all' }];
  const { invoke, calls } = road({ get_edition: 'offline_full', list_active_promotions: () => served });
  const cache = createPromotionCache({ invoke, clock: () => now });
  const together = await Promise.all([cache.load(), cache.load()]);
  assert.deepEqual(together, [served, served]);
  now += 59999;
  await cache.load();
  assert.deepEqual(calls, ['get_edition', 'list_active_promotions']);
  now += 1;
  await cache.load();
  await cache.load({ force: true });
  cache.invalidate();
  await cache.load();
  assert.equal(calls.filter((c) => c === 'list_active_promotions').length, 4);
});

test('a failed load leaves an empty list and asks again next time', async () => {
  let fail = false;
  const { invoke, calls } = road({
    get_edition: 'offline_full',
    list_active_promotions: () => (fail ? new Error('Sin sesion activa') : [{ local_id: 'a' }]),
  });
  const cache = createPromotionCache({ invoke, clock: () => 0 });
  await cache.load();
  fail = true;
  assert.deepEqual(await cache.load({ force: true }), []);
  fail = false;
  // The time of the last success stands: within the minute nothing is asked.
  assert.deepEqual(await cache.load(), []);
  assert.equal(calls.filter((c) => c === 'list_active_promotions').length, 2);
});

test('another edition, or no answer to it, applies no promotion', async () => {
  for (const edition of ['offline_lite', new Error('no')]) {
    const { invoke, calls } = road({ get_edition: edition, list_active_promotions: [{ local_id: 'a' }] });
    const cache = createPromotionCache({ invoke });
    assert.deepEqual(await cache.load(), []);
    await cache.load({ force: true });
    assert.deepEqual(calls, ['get_edition']);
  }
});

test('categories are asked only for new ids and only when a promotion needs them', async () => {
  let fail = false;
  const { invoke, calls } = road({
    get_edition: 'offline_full',
    list_active_promotions: [{ local_id: 'a', scope: 'product' }],
    fetch_product_categories: ({ productIds }) =>
      fail ? new Error('x') : productIds.filter((id) => id !== 3).map((id) => [id, id * 10]),
  });
  const cache = createPromotionCache({ invoke });
  await cache.load();
  await cache.requestCategories([1, 2]);
  assert.equal(calls.length, 2);  // no category promotion yet

  const scoped = road({
    get_edition: 'offline_full',
    list_active_promotions: [{ local_id: 'b', scope: 'category' }],
    fetch_product_categories: ({ productIds }) =>
      fail ? new Error('x') : productIds.filter((id) => id !== 3).map((id) => [id, id * 10]),
  });
  const withCategories = createPromotionCache({ invoke: scoped.invoke });
  await withCategories.load();
  await Promise.all([withCategories.requestCategories([1, 3, 1]), withCategories.requestCategories([1, 3])]);
  await withCategories.requestCategories([1, 2, 3]);
  assert.deepEqual(scoped.calls.slice(2), [
    ['fetch_product_categories', { productIds: [1, 3] }],
    ['fetch_product_categories', { productIds: [2] }],
  ]);
  assert.deepEqual([1, 2, 3, 4].map(withCategories.categoryOf), [10, 20, null, null]);
  fail = true;
  await withCategories.requestCategories([4]);
  fail = false;
  await withCategories.requestCategories([4]);
  assert.deepEqual(scoped.calls.slice(4), [
    ['fetch_product_categories', { productIds: [4] }],
    ['fetch_product_categories', { productIds: [4] }],
  ]);
  assert.equal(withCategories.categoryOf(4), 40);
});
