// A signed-in restaurant whose user may see restaurant orders (the
// restaurant permission), with warehouses 3 and 4 of the company and 8 of
// company 2, and the pull scope as the program loads it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "commands/sync/pull_orders/operations.hpp"
#include "core/db/database.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {

class OrdersPullFixture : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    grant({"pos_restaurante"});
    add_warehouse(3);
    add_warehouse(4);
    add_warehouse(8, 2);
  }

  pull_orders::OrdersPullScope scope() {
    auto g = database().lock();
    auto loaded = pull_orders::load_orders_pull_scope(g.conn());
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
    return loaded.ok() ? std::move(loaded).value() : pull_orders::OrdersPullScope{};
  }

  // The stored value, "NULL" when the key is absent.
  std::string meta(const std::string& key) {
    return text_of("SELECT COALESCE((SELECT value FROM app_meta WHERE key='" + key + "'), 'NULL')");
  }
};

}  // namespace mq::testing
