#pragma once
// The SQL both stores share: the query's WHERE clause is built from closed sets
// only; every value is a bound parameter ($1.. for PostgreSQL, ?NNN for SQLite).
#include <string>
#include <vector>

#include <sstream>

#include "services/server/Store.h"

namespace moto::services {

struct BuiltQuery {
  std::string sql;
  std::vector<int64_t> ints;       // bound in order before the cursor id
  bool hasCursorId = false;        // the cursor's id is bound after the ints
  int cursorIdIndex = 0;           // 1-based parameter number of the cursor id
};

// `placeholder(n)` writes parameter n (1-based) in the store's own form.
// `membersExpr` is the store's own aggregate of a lobby's players in joining order,
// comma-separated, so a page costs one statement.
template <class Placeholder>
BuiltQuery buildLobbyQuery(const LobbyQuery& q, Placeholder placeholder, const std::string& membersExpr) {
  BuiltQuery b;
  int n = 0;
  auto bindInt = [&](int64_t v) {
    b.ints.push_back(v);
    return placeholder(++n);
  };
  std::string where = "is_private = 0 AND heartbeat_ms >= " + bindInt(q.visibleSinceMs);
  for (const auto& f : q.filters) {
    const char* column = f.field == LobbyField::AvailableSlots ? "(max_players - player_count)" : "max_players";
    const char* op = "=";
    switch (f.op) {
      case CompareOp::Eq: op = "="; break;
      case CompareOp::Ne: op = "<>"; break;
      case CompareOp::Lt: op = "<"; break;
      case CompareOp::Le: op = "<="; break;
      case CompareOp::Gt: op = ">"; break;
      case CompareOp::Ge: op = ">="; break;
    }
    where += std::string(" AND ") + column + " " + op + " " + bindInt(f.value);
  }
  const char* dir = q.ascending ? "ASC" : "DESC";
  if (q.after) {
    std::string c = bindInt(q.after->createdMs);
    b.hasCursorId = true;
    b.cursorIdIndex = ++n;
    std::string id = placeholder(b.cursorIdIndex);
    where += std::string(" AND (created_ms, id) ") + (q.ascending ? ">" : "<") + " (" + c + ", " + id + ")";
  }
  std::string limit = bindInt(q.limit);
  std::string offset = bindInt(q.skip);
  b.sql = "SELECT id, host_id, name, max_players, player_count, is_private, data, created_ms, updated_ms, "
          "heartbeat_ms, " + membersExpr + " FROM lobbies WHERE " + where + " ORDER BY created_ms " + dir + ", id " + dir +
          " LIMIT " + limit + " OFFSET " + offset;
  return b;
}

inline std::vector<std::string> splitMembers(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream ss(list);
  std::string id;
  while (std::getline(ss, id, ',')) out.push_back(id);
  return out;
}

}  // namespace moto::services
