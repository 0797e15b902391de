// The table-to-index record of the open tables, one place per handle slot.
#include "driver/open_tables.h"

#include <cstring>

namespace xdb {
namespace {

// Handles lie below this (the engine's slot count as the driver starts it).
constexpr int32_t kTablePlaces = 2000;

// Each place holds the index handle + 1; 0 for none.
int32_t g_index_of_table[kTablePlaces];

bool InRange(int32_t table) { return table >= 0 && table < kTablePlaces; }

}  // namespace

void OpenTableIndexSet(int32_t table, int32_t index) {
  if (InRange(table)) g_index_of_table[table] = index >= 0 ? index + 1 : 0;
}

int32_t OpenTableIndex(int32_t table) {
  return InRange(table) ? g_index_of_table[table] - 1 : -1;
}

void OpenTableForget(int32_t table) { OpenTableIndexSet(table, -1); }

void OpenTableForgetIndex(int32_t index) {
  for (int32_t& place : g_index_of_table) {
    if (place == index + 1) place = 0;
  }
}

void OpenTablesForgetAll() {
  std::memset(g_index_of_table, 0, sizeof g_index_of_table);
}

}  // namespace xdb
