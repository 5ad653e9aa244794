#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSqlQuery;

// The server's database: an embedded SQLite file, or PostgreSQL shared by any
// number of server processes. Everything above speaks the SQL both understand;
// the few differences (identity columns, pragmas) stay in here. Every query runs
// on the thread that opened the connection.
class ServerDatabase
{
public:
    enum class Engine { SQLite, PostgreSQL };
    static constexpr int SchemaVersion = 1;

    // "sqlite:PATH", "sqlite::memory:" or "postgresql://user[:password]@host[:port]/db"
    // (a host given as ?host=/dir is a socket folder). Creates or upgrades the schema;
    // refuses a newer one. Null, with the reason, when it cannot.
    static std::unique_ptr<ServerDatabase> open(const QString& url, QString* error);
    // $XDG_DATA_HOME/tidewell-server/server.sqlite, as a "sqlite:" URL.
    static QString defaultUrl();

    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    Engine engine() const { return m_engine; }
    struct Result
    {
        QList<QVariantList> rows;
        int affected = 0;
    };

    // Runs `sql` with `values` bound to its "?" in order, and returns every row. The
    // statement is prepared once per connection and kept, which saves PostgreSQL
    // two round trips a query; it is reset before returning, because SQLite holds
    // a reader's snapshot for as long as a statement is left open, and the
    // connection would then not see what other processes wrote. Absent, with the
    // reason, on failure.
    std::optional<Result> exec(const QString& sql, const QVariantList& values = {},
                               QString* error = nullptr);

    bool begin();
    bool commit();
    void rollback();

    // Whether the last failed exec() was refused by a uniqueness constraint.
    bool lastWasUniqueViolation() const { return m_uniqueViolation; }

private:
    ServerDatabase(Engine engine, QString connection);
    bool migrate(QString* error);

    Engine m_engine;
    QString m_connection;
    QHash<QString, QSqlQuery*> m_statements;
    bool m_uniqueViolation = false;
};
