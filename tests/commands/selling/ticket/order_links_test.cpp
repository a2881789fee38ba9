// Grouping an order's lines under the line they belong to: the links a
// served parent keeps, and the one-level groups printed together.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/ticket/ticket.hpp"

namespace mq {
namespace {

using ticket::TicketLineLink;

// "(top:child,child) (top:)" for the groups.
std::string order_link_groups_text(const std::vector<ticket::TicketLineGroup>& groups) {
  std::string out;
  for (const auto& g : groups) {
    if (!out.empty()) out += " ";
    out += "(" + std::to_string(g.top) + ":";
    for (std::size_t i = 0; i < g.children.size(); ++i) out += (i ? "," : "") + std::to_string(g.children[i]);
    out += ")";
  }
  return out;
}

std::string order_link_parents_text(const std::vector<TicketLineLink>& links) {
  std::string out;
  for (const auto& l : links) out += l.parent_remote_id ? std::to_string(*l.parent_remote_id) + " " : "- ";
  return out;
}

constexpr std::optional<std::int64_t> kNoOrderLink = std::nullopt;

TEST(OrderLineLinks, GroupOneLevelUnderTheFirstFreeParent) {
  struct Case {
    const char* label;
    std::vector<TicketLineLink> links;
    const char* groups;
  };
  const Case cases[] = {
      {"two modifiers of one dish", {{1, kNoOrderLink}, {2, 1}, {3, 1}}, "(0:1,2)"},
      {"a modifier before its dish", {{2, 1}, {1, kNoOrderLink}}, "(1:0)"},
      {"a parent nobody has", {{1, kNoOrderLink}, {2, 9}}, "(0:) (1:)"},
      {"two lines with the parent's id", {{1, 5}, {1, kNoOrderLink}, {3, 1}}, "(0:) (1:2)"},
      {"a chain stays one level deep", {{1, kNoOrderLink}, {2, 1}, {3, 2}}, "(0:1) (2:)"},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(order_link_groups_text(ticket::collect_ticket_lines(c.links)), c.groups) << c.label;
}

TEST(OrderLineLinks, AParentServedNoneLetsItsModifiersStandAlone) {
  const std::vector<TicketLineLink> links = {{1, kNoOrderLink}, {2, 1}, {3, 1}};
  EXPECT_EQ(order_link_parents_text(ticket::collect_order_links(links, {1, 1, 1})), "- 1 1 ");
  EXPECT_EQ(order_link_groups_text(ticket::collect_ticket_lines(ticket::collect_order_links(links, {1, 1, 1}))), "(0:1,2)");
  EXPECT_EQ(order_link_parents_text(ticket::collect_order_links(links, {0, 1, 1})), "- - - ");
  EXPECT_EQ(order_link_groups_text(ticket::collect_ticket_lines_with_quantities(links, {0, 1, 1})), "(0:) (1:) (2:)");
  // Only the first line with the parent's id decides; a missing parent drops
  // the link; NaN is no amount.
  EXPECT_EQ(order_link_parents_text(ticket::collect_order_links({{1, kNoOrderLink}, {1, kNoOrderLink}, {3, 1}}, {0, 2, 1})), "- - - ");
  EXPECT_EQ(order_link_parents_text(ticket::collect_order_links({{2, 9}}, {1})), "- ");
  EXPECT_EQ(order_link_parents_text(ticket::collect_order_links({{1, kNoOrderLink}, {2, 1}}, {std::nan(""), 1})), "- - ");
  // A line may name itself; its own amount then decides.
  EXPECT_EQ(order_link_parents_text(ticket::collect_order_links({{4, 4}}, {2})), "4 ");
  const auto same = ticket::collect_order_links({{7, kNoOrderLink}, {8, 7}}, {1, 1});
  EXPECT_EQ(same[1].remote_id, 8);
}

}  // namespace
}  // namespace mq
