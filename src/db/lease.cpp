#include "lease.h"

#include "database.h"
#include "databaseerror.h"

#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

Lease::Lease(Database &database, QString pair, QString me)
    : m_database(database)
    , m_pair(std::move(pair))
    , m_me(std::move(me))
{
}

Lease::State Lease::round(bool renew, bool take)
{
    State state;
    m_database.ensureOpen(); // the dialect is the opened connection's
    m_database.unit([&] {
        const Dialect &d = m_database.dialect();
        const QString now = d.serverMillis();
        const QString until = now + u" + "_s + QString::number(DurationMs);
        const auto read = [&] {
            QSqlQuery &row = m_database.exec(u"SELECT lea_holder, lea_takeovers, lea_expires - "_s + now + u", lea_id"_s
                                                 + u" FROM korvan_lease WHERE lea_pair = ?"_s,
                                             { m_pair });
            const bool found = row.next();
            state = State();
            if (found) {
                // For people: the name after this start's token.
                const QString holder = row.value(0).toString();
                state.holder = holder.contains(u' ') ? holder.section(u' ', 1) : holder;
                state.takeovers = row.value(1).toLongLong();
                state.remainingMs = row.value(2).toLongLong();
                state.id = row.value(3).toLongLong();
                state.mine = holder == m_me && state.remainingMs > 0;
            }
            row.finish();
            return found;
        };
        // A standby member only reads, until the lease has expired: no write a second.
        const bool found = read();
        if (renew) {
            m_database.exec(u"UPDATE korvan_lease SET lea_expires = "_s + until + u" WHERE lea_pair = ? AND lea_holder = ?"_s,
                            { m_pair, m_me });
        } else if (take && (!found || state.remainingMs <= 0)) {
            // The pair's first round on this database makes its row, free. Two members making it
            // at once collide on the key; the loser's next round finds it.
            if (!found) {
                try {
                    m_database.step([&] {
                        m_database.exec(u"INSERT INTO korvan_lease (lea_pair, lea_holder, lea_expires, lea_takeovers) "
                                        u"SELECT ?, '', 0, 0 WHERE NOT EXISTS (SELECT 1 FROM korvan_lease WHERE lea_pair = ?)"_s,
                                        { m_pair, m_pair });
                    });
                } catch (const DatabaseError &e) {
                    if (endsTheUnit(e))
                        throw;
                }
            }
            // Whoever takes it first: the condition is read again under the row's lock.
            m_database.exec(u"UPDATE korvan_lease SET lea_holder = ?, lea_expires = "_s + until
                                + u", lea_takeovers = lea_takeovers + 1 WHERE lea_pair = ? AND lea_expires < "_s + now,
                            { m_me, m_pair });
        } else {
            return;
        }
        read();
    });
    if (state.mine) {
        m_heldId = state.id;
        m_heldTakeovers = state.takeovers;
    }
    return state;
}

void Lease::release()
{
    m_database.unit([&] {
        m_database.exec(u"UPDATE korvan_lease SET lea_expires = 0 WHERE lea_pair = ? AND lea_holder = ?"_s, { m_pair, m_me });
    });
}

QString Lease::held() const
{
    if (m_heldTakeovers < 0)
        return {};
    return u"lea_id = %1 AND lea_takeovers = %2 AND lea_expires > "_s.arg(m_heldId).arg(m_heldTakeovers)
         + m_database.dialect().serverMillis();
}
