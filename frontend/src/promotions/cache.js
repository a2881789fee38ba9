// The sale screens' list of active promotions and their category cache,
// shared by the point-of-sale and restaurant screens. The command call and
// the clock come from the caller, so the page passes the bridge and the
// tests their own.

export const RELOAD_AFTER_MS = 60000;

// `invoke(cmd, args)` answers the command's value or rejects; `clock()`
// answers milliseconds.
export function createPromotionCache({ invoke, clock = () => Date.now() }) {
  let promotions = [];
  let loadedAt = null;
  let loading = null;
  let edition = null;
  const categories = new Map();  // product id -> category id or null
  const asked = new Set();

  // Read once; a failed call counts as another edition, which applies none.
  function editionOnce() {
    if (edition === null) edition = Promise.resolve(invoke('get_edition')).catch(() => '');
    return edition;
  }

  async function runLoad() {
    try {
      promotions = await invoke('list_active_promotions');
      loadedAt = clock();
    } catch {
      promotions = [];
    }
  }

  async function load({ force = false } = {}) {
    if ((await editionOnce()) !== 'offline_full') return promotions;
    if (!force && loadedAt !== null && clock() - loadedAt < RELOAD_AFTER_MS) return promotions;
    if (!loading) loading = runLoad().finally(() => (loading = null));
    await loading;
    return promotions;
  }

  // Called when the window gets the focus: the next load always asks.
  function invalidate() {
    loadedAt = null;
  }

  // For the cart's product ids, whenever they change. Asks only when some
  // promotion is scoped by category, and only for ids neither known nor
  // being asked; a failure leaves them unknown.
  async function requestCategories(productIds) {
    if (!promotions.some((p) => p.scope === 'category')) return;
    const wanted = [...new Set(productIds)].filter((id) => !categories.has(id) && !asked.has(id));
    if (wanted.length === 0) return;
    wanted.forEach((id) => asked.add(id));
    try {
      const pairs = await invoke('fetch_product_categories', { productIds: wanted });
      const found = new Map(pairs.map(([product, category]) => [product, category]));
      wanted.forEach((id) => categories.set(id, found.has(id) ? found.get(id) : null));
    } catch {
      // Unknown ids are asked again with the next change of the cart.
    } finally {
      wanted.forEach((id) => asked.delete(id));
    }
  }

  return {
    load,
    invalidate,
    requestCategories,
    list: () => promotions,
    categoryOf: (productId) => (categories.has(productId) ? categories.get(productId) : null),
  };
}
