#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/catalog/combos/records.hpp"
#include "commands/printing/comanda_grupos/comanda_grupos.hpp"

namespace mq::comanda_grupos {
namespace {

ComandaExtra grouping_extra(std::optional<std::string> grupo, std::string nombre, double cantidad = 1) {
  ComandaExtra e;
  e.grupo = std::move(grupo);
  e.nombre = std::move(nombre);
  e.cantidad = cantidad;
  return e;
}

// The tramos as printable lines, so a whole grouping compares in one go.
std::vector<std::string> grouping_lines(const ComandaExtraGroups& g) {
  std::vector<std::string> out;
  const auto add = [&out](const char* label, const std::vector<std::string>& lines) {
    for (const auto& l : lines) out.push_back(std::string(label) + l);
  };
  for (const auto& t : g.tramos) {
    if (const auto* l = std::get_if<ComandaLinea>(&t)) {
      out.push_back("linea " + l->texto);
      continue;
    }
    const auto& b = std::get<ComandaBloque>(t);
    out.push_back("bloque " + b.encabezado);
    add("  comp ", b.componentes);
    add("  incl ", b.incluidos);
    add("  cobr ", b.cobrados);
    add("  anexo ", b.anexos);
  }
  add("suelto ", g.sueltos);
  add("incluye ", g.incluye);
  return out;
}

TEST(ComandaExtraGrouping, WorkedExampleOfAComboWithIncludedChargedAndAttachedGroups) {
  auto hamburguesa = grouping_extra("Hamburguesa", "Hamburguesa: Cl\u00e1sica");
  auto doble = grouping_extra("Hamburguesa", "Doble carne");
  doble.cobrado = true;
  auto queso = grouping_extra("Extras de la hamburguesa", "+ Queso", 2);
  queso.imprimir_con_anterior = true;
  const std::vector<ComandaExtra> variantes = {hamburguesa, doble, queso, grouping_extra("Bebida", "Cola"),
                                               grouping_extra(std::nullopt, "Sin cebolla")};
  const auto g = group_comanda_extras(variantes, {grouping_extra(std::nullopt, "Papas fritas")});
  ASSERT_TRUE(g);
  EXPECT_EQ(grouping_lines(*g), (std::vector<std::string>{"bloque HAMBURGUESA", "  incl Cl\u00e1sica",
                                                          "  cobr Doble carne", "  anexo + Extras: 2x Queso",
                                                          "bloque BEBIDA", "  comp Cola", "suelto Sin cebolla",
                                                          "incluye Papas fritas"}));
  EXPECT_EQ(format_comanda_extra("HAMBURGUESA", 32), std::string(9, '-') + " HAMBURGUESA " + std::string(10, '-'));
}

TEST(ComandaExtraGrouping, SegmentsLabelsAndMarks) {
  const auto with_previous = [](ComandaExtra e) {
    e.imprimir_con_anterior = true;
    return e;
  };
  const auto added = [](ComandaExtra e) {
    e.agregado = true;
    return e;
  };
  struct Case {
    const char* label;
    std::vector<ComandaExtra> variantes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a group coming back opens a new segment",
       {grouping_extra("A", "a1"), grouping_extra("B", "b1"), grouping_extra("A", "a2")},
       {"bloque A", "  comp a1", "bloque B", "  comp b1", "bloque A", "  comp a2"}},
      {"a loose variant between keeps one segment",
       {grouping_extra("A", "a1"), grouping_extra(std::nullopt, "x"), grouping_extra("A", "a2")},
       {"bloque A", "  comp a1", "  comp a2", "suelto x"}},
      {"keys compared exactly after trimming",
       {grouping_extra("Bebida ", "c1"), grouping_extra("Bebida", "c2"), grouping_extra("bebida", "c3")},
       {"bloque BEBIDA", "  comp c1", "  comp c2", "bloque BEBIDA", "  comp c3"}},
      {"print-with-previous before any block is a line with the full key",
       {with_previous(grouping_extra("Salsas", "Aj\u00ed")), grouping_extra("Pan", "Integral")},
       {"linea Salsas: Aj\u00ed", "bloque PAN", "  comp Integral"}},
      {"a key not holding the block's key stays whole; equal apart from case too",
       {grouping_extra("Pan", "p"), with_previous(grouping_extra("Salsas", "s")),
        with_previous(grouping_extra("PAN", "q"))},
       {"bloque PAN", "  comp p", "  anexo Salsas: s", "  anexo PAN: q"}},
      {"only the first variant's flag counts; accented keys shorten by characters",
       {grouping_extra("Caf\u00e9", "c"), with_previous(grouping_extra("Az\u00facar del caf\u00e9", "1")),
        grouping_extra("Az\u00facar del caf\u00e9", "2")},
       {"bloque CAF\u00c9", "  comp c", "  anexo Az\u00facar: 1, 2"}},
      {"mixed marks: each added item keeps its own plus",
       {grouping_extra("Pan", "p"), with_previous(added(grouping_extra("Extras del pan", "Queso"))),
        grouping_extra("Extras del pan", "Tomate")},
       {"bloque PAN", "  comp p", "  anexo Extras: + Queso, Tomate"}},
      {"a blank-named grouped variant counts for the test only",
       {grouping_extra("A", "  "), grouping_extra(std::nullopt, "x")},
       {"suelto x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto g = group_comanda_extras(c.variantes, {});
    ASSERT_TRUE(g);
    EXPECT_EQ(grouping_lines(*g), c.lines);
  }
  EXPECT_FALSE(group_comanda_extras({grouping_extra(std::nullopt, "x"), grouping_extra(" ", "y")},
                                    {grouping_extra(std::nullopt, "Papas")}));
  EXPECT_FALSE(group_comanda_extras({}, {grouping_extra(std::nullopt, "Papas")}));
}

TEST(ComandaExtraGrouping, ItemTextsAndHeadings) {
  struct Case {
    std::optional<std::string> grupo;
    std::string nombre;
    double cantidad;
    bool agregado;
    std::string marked;
  };
  const Case cases[] = {
      {std::nullopt, "Queso", 1, false, "Queso"},
      {std::nullopt, "Queso", 0, false, "Queso"},
      {std::nullopt, "Queso", -2, false, "Queso"},
      {std::nullopt, "Queso", 3, false, "3x Queso"},
      {std::nullopt, "Queso", 0.5, false, "0.5x Queso"},
      {std::nullopt, "Queso", 2.04, false, "2.0x Queso"},
      {std::nullopt, "Queso", 1, true, "+ Queso"},
      {std::nullopt, "+    Queso", 1, false, "+ Queso"},
      {std::nullopt, "+Queso", 1, false, "+Queso"},
      {std::nullopt, "+", 1, false, "+"},
      {"Pan", "Pan:", 1, false, "Pan:"},
      {"Pan", "Pan: ", 1, false, "Pan:"},
      {"Pan", "Panela", 1, false, "Panela"},
      {" Pan ", "Pan:  Integral ", 2, false, "2x Integral"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    auto e = grouping_extra(c.grupo, c.nombre, c.cantidad);
    e.agregado = c.agregado;
    EXPECT_EQ(format_extra_item(e, true), c.marked);
  }
  EXPECT_EQ(format_comanda_extra("TODO EL COMBO", 18), "TODO EL COMBO");
  EXPECT_EQ(format_comanda_extra("TODO EL COMBO", 19), "-- TODO EL COMBO --");
  EXPECT_EQ(format_comanda_extra(" TODO EL COMBO ", 32), std::string(8, '-') + " TODO EL COMBO " + std::string(9, '-'));
}

}  // namespace
}  // namespace mq::comanda_grupos
