#pragma once
// A small WQL reader for the query forms this program runs:
//   SELECT <property list> | * FROM <class> [WHERE <condition>]
// where a condition compares a property with a number or a quoted text (=, <>, !=, <, <=, >,
// >=) and conditions combine with AND, OR, NOT and parentheses. Keywords and property names
// ignore letter case; text comparisons too, as in WMI.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vqSysInfo.h"
#include "vqWmiTypes.h"

namespace vq {

struct TWqlCondition {
  enum TKind { wcCompare, wcAnd, wcOr, wcNot };
  TKind Kind = wcCompare;
  std::string Property;
  std::string Op;
  TWmiValue Literal;
  std::vector<TWqlCondition> Children;
};

struct TWqlQuery {
  bool AllProperties = false;
  std::vector<std::string> Properties;
  std::string ClassName;
  std::optional<TWqlCondition> Where;
};

// nullopt when the text is not such a query.
std::optional<TWqlQuery> ParseWql(std::string_view sql);

// Runs a query against the providers. nullopt when the query cannot be parsed, names an
// unknown class or a property the class lacks. The selected objects hold the properties in
// the order of the SELECT list (the class order for "*"), named as the class names them.
std::optional<std::vector<TWmiObject>> RunWql(std::string_view sql, const TSysInfo& info);

}  // namespace vq
