// Building endpoint paths and queries from templates and caller values.
//
// Paths are written with placeholders in single or double braces
// ("/api/v1/books/{book_id}/", "/api/v2/applets/{{code_name}}/"). Every value
// put into a path or a query is percent-encoded as one path segment or one
// query component, so "/", "?", "&", "=", "#" and "+" inside a value cannot
// change which resource is requested or add parameters.
//
// Thread safety: pure functions.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace lum {

// `pathTemplate` with each "{name}" and "{{name}}" replaced by the encoded value.
std::string lumFillPath(std::string_view pathTemplate,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// One encoded path segment or query component.
std::string lumPathComponent(std::string_view value);

}  // namespace lum
