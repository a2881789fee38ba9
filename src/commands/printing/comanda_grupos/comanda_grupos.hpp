// The grouped listing of a kitchen ticket's combo components: one block per
// choice group, lines attached to the block before them, the components of
// the whole combo and the items it includes. Pure functions of the lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mq::combos {
struct ComandaExtra;  // commands/catalog/combos/records.hpp
}

namespace mq::comanda_grupos {

using combos::ComandaExtra;

// A titled block: either `componentes`, or `incluidos` and `cobrados`.
struct ComandaBloque {
  std::string encabezado;
  std::vector<std::string> componentes;
  std::vector<std::string> incluidos;
  std::vector<std::string> cobrados;
  std::vector<std::string> anexos;  // lines of later groups printed with this one
};

struct ComandaLinea {
  std::string texto;
};

using ComandaTramo = std::variant<ComandaBloque, ComandaLinea>;

struct ComandaExtraGroups {
  std::vector<ComandaTramo> tramos;
  std::vector<std::string> sueltos;  // components without a group
  std::vector<std::string> incluye;  // the items the combo includes
};

// None when no variant names a group (blank after trimming counts as none).
std::optional<ComandaExtraGroups> group_comanda_extras(const std::vector<ComandaExtra>& variantes,
                                                       const std::vector<ComandaExtra>& adicionales);

// The title between dashes, exactly `width` characters; the title alone when
// it leaves fewer than two dashes a side.
std::string format_comanda_extra(std::string_view title, std::size_t width);

// The name alone for 1 or nothing; "2x Queso", "1.5x Queso" otherwise.
std::string format_extra_quantity(double cantidad, std::string_view nombre);

struct CleanExtraName {
  std::string name;
  bool had_plus = false;  // the name was marked "+ "
};
// The name trimmed, without its "+ " mark and without its group's "Grupo:"
// prefix.
CleanExtraName clean_extra_name(const ComandaExtra& extra);

// Quantity and clean name; "+ " ahead of an added one when `mark` is set.
std::string format_extra_item(const ComandaExtra& extra, bool mark);

}  // namespace mq::comanda_grupos
