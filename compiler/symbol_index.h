// The names a run defined and used, with where they were written: what editors
// need for an outline, go to definition, references and hover, taken from the
// compiler's own tables rather than a second parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source_map.h"

namespace bc {

enum class SymbolKind { Label, Global, Array, Local, Parameter, Function, Task };

struct SymbolInfo {
    SymbolKind kind = SymbolKind::Label;
    std::string name;          // as written at the definition
    SourcePos pos;             // the defining word
    int length = 0;            // its bytes
    int8_t type = 0;           // VarType; a function's return type
    int32_t address = 0;       // data address of a variable or array, code address of a label/function/task
    int size = 0;              // bytes of a variable or of one array element; a string's declared size
    int dim1 = 0, dim2 = 0;    // an array's dimensions (dim2 0 for one dimension)
    int owner = -1;            // the function or task symbol a local or parameter belongs to
    std::vector<int8_t> params;  // a function's parameter types
};

struct SymbolUse {
    int symbol = -1;  // index into SymbolIndex::symbols
    SourcePos pos;
    int length = 0;
};

struct SymbolIndex {
    std::vector<SymbolInfo> symbols;
    std::vector<SymbolUse> uses;
};

}  // namespace bc
