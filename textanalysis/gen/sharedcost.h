// The cost most rows of one context (a pair of context ids) share: for a
// dictionary whose costs come from a trained model, the cost it gives the
// words it never saw.
#pragma once

#include <map>

namespace dic::lex {

struct SharedCost {
    int cost = 0;
    int rows = 0;  // how many rows have it
};

// Of costs shared by as many rows, the lowest. `rowsByCost` maps each cost
// to its number of rows.
inline SharedCost mostSharedCost(const std::map<int, int>& rowsByCost) {
    SharedCost shared;
    for (const auto& [cost, rows] : rowsByCost) {
        if (rows > shared.rows) shared = {cost, rows};
    }
    return shared;
}

}  // namespace dic::lex
