#include "standbypair.h"

#include "db/database.h"
#include "db/databaseerror.h"
#include "log/log.h"
#include "util/clock.h"
#include "util/errors.h"

#include <QUuid>

using namespace Qt::Literals::StringLiterals;

StandbyPair::StandbyPair(Database &database, Log &log, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_log(log)
    , m_clock(clock)
{
    m_token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_rounds.setInterval(RoundMs);
    connect(&m_rounds, &QTimer::timeout, this, &StandbyPair::tick);
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &StandbyPair::stopWhenDue);
}

void StandbyPair::apply(const QString &pair, const QString &me)
{
    const QString name = pair.trimmed();
    if (name == pairName() || (!m_lease && name == m_missing))
        return;
    if (m_role == Role::Active) {
        release();
        m_deadline.stop();
        m_database.setDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
    }
    m_lease.reset();
    m_missing.clear();
    m_database.setMaxStatementSeconds(name.isEmpty() ? 0 : MaxStatementSeconds);
    m_everRead = false;
    m_left = false;
    m_holder.clear();
    m_takeovers = 0;
    m_rounds.stop();
    if (name.isEmpty()) {
        setRole(Role::Alone, QString());
        return;
    }
    // Matched by the token made at this start, never by the name: two machines may share one.
    m_lease.emplace(m_database, name, m_token + u' ' + me);
    m_mayTakeAt = 0;
    // Nothing acts until the first round has said who holds the lease.
    setRole(Role::Standby, u"als "_s + me);
    m_rounds.start();
    tick();
}

void StandbyPair::tick()
{
    if (!m_lease || m_left)
        return;
    stopWhenDue();
    const qint64 sent = m_clock.monotonicMs();
    const bool active = m_role == Role::Active;
    Lease::State state;
    try {
        m_ownRound = true;
        const auto done = qScopeGuard([this] { m_ownRound = false; });
        state = m_lease->round(active, !active && sent >= m_mayTakeAt);
    } catch (const std::exception &e) {
        // Only the table's absence turns the pair off: any other failure (no rights, a lock, a lost
        // connection) keeps this member as it is, and is tried again.
        const auto *db = dynamic_cast<const DatabaseError *>(&e);
        if (!m_everRead && db && db->kind() == DatabaseError::Kind::Missing
            && db->text().contains(u"korvan_lease"_s, Qt::CaseInsensitive)) {
            // Without its table the pair cannot work: this gateway acts alone, as before.
            m_missing = m_lease->pair();
            m_lease.reset();
            m_rounds.stop();
            m_log.Logger(u"M-> Reservepaar "_s + m_missing + u" staat uit: de tabel korvan_lease ontbreekt of kan niet "
                                                              u"worden gelezen ("_s + errorText(e) + u"); deze gateway werkt alleen"_s,
                         Log::Priority::Warning);
            setRole(Role::Alone, QString());
        }
        // Otherwise the next round tries again; an active member stops at its deadline.
        if (m_lease && m_clock.monotonicMs() >= m_nextRoundWarning) {
            m_nextRoundWarning = m_clock.monotonicMs() + 60000;
            m_log.Logger(u"M-> Reservepaar "_s + m_lease->pair() + u": de lease kan niet worden gelezen ("_s + errorText(e)
                             + u"); elke seconde opnieuw geprobeerd"_s,
                         Log::Priority::Warning);
        }
        return;
    }
    m_everRead = true;
    m_holder = state.holder;
    m_takeovers = state.takeovers;
    if (state.mine) {
        m_actUntil = sent + Lease::DurationMs - MarginMs;
        m_database.setDeadline(QDeadlineTimer(m_actUntil - m_clock.monotonicMs()));
        m_deadline.start(int(std::max<qint64>(0, m_actUntil - m_clock.monotonicMs())));
        if (!active)
            setRole(Role::Active, u"de lease is overgenomen"_s);
    } else if (active) {
        becomeStandby(u"de lease is nu van "_s + state.holder);
    }
}

void StandbyPair::stopWhenDue()
{
    if (m_role == Role::Active && m_clock.monotonicMs() >= m_actUntil)
        becomeStandby(u"de lease is niet op tijd vernieuwd"_s);
}

void StandbyPair::becomeStandby(const QString &why)
{
    m_deadline.stop();
    m_database.setDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
    setRole(Role::Standby, why);
}

bool StandbyPair::handOver()
{
    if (m_role != Role::Active)
        return false;
    m_mayTakeAt = m_clock.monotonicMs() + HandOverPauseMs;
    release();
    becomeStandby(u"de rol is overgedragen"_s);
    return true;
}

void StandbyPair::leave()
{
    if (!m_lease)
        return;
    // No round after this one takes or renews the lease again, and nothing more commits.
    m_left = true;
    m_rounds.stop();
    m_deadline.stop();
    if (m_role == Role::Active)
        release();
}

void StandbyPair::release()
{
    try {
        m_ownRound = true;
        const auto done = qScopeGuard([this] { m_ownRound = false; });
        m_lease->release();
    } catch (const std::exception &e) {
        // The lease then expires by itself; the other member takes over a little later.
        m_log.Logger(u"M-> Reservepaar "_s + m_lease->pair() + u": lease niet vrijgegeven: "_s + errorText(e), Log::Priority::Warning);
    }
}

bool StandbyPair::mayWrite()
{
    if (!m_lease)
        return true;
    if (m_role != Role::Active || m_left)
        return false;
    if (m_clock.monotonicMs() < m_actUntil)
        return true;
    // Stands by once the caller's write is over: standing by closes the very connection.
    QTimer::singleShot(0, this, &StandbyPair::stopWhenDue);
    return false;
}

QString StandbyPair::commitGuard() const
{
    if (!m_lease || m_ownRound)
        return {};
    if (m_role != Role::Active || m_left)
        throw DatabaseError(u"Niet opgeslagen: deze gateway is reserve in reservepaar "_s + m_lease->pair(),
                            DatabaseError::Kind::LeaseLost);
    return m_lease->held();
}

QString StandbyPair::describe() const
{
    if (!m_lease)
        return {};
    const QString role = m_role == Role::Active ? u"actief"_s : u"reserve"_s;
    return u"reservepaar "_s + m_lease->pair() + u": "_s + role
         + (m_holder.isEmpty() ? QString() : u", houder "_s + m_holder);
}

void StandbyPair::setRole(Role role, const QString &why)
{
    if (role == m_role)
        return;
    const bool lost = m_role == Role::Active;
    m_role = role;
    if (m_lease) {
        const QString text = role == Role::Active ? u"M-> Reservepaar %1: deze gateway is nu actief (%2)"_s
                                                  : u"M-> Reservepaar %1: deze gateway staat nu reserve (%2)"_s;
        m_log.Logger(text.arg(m_lease->pair(), why), lost ? Log::Priority::Warning : Log::Priority::Info);
    }
    emit roleChanged(role);
}
