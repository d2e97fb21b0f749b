#pragma once
#include <string>
#include <typeinfo>

namespace core_detail {
// The unqualified class name of a type, without namespaces or template arguments.
std::string PlainClassName(const std::type_info& type);
}  // namespace core_detail
