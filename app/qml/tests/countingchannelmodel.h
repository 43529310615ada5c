/*
 * Keeps each row as a map from role name to value and serves it under the role names of
 * ChannelListModel, so a view can bind to it unchanged. The test drives the rows through setRows,
 * changeRow and changeLevels, which emit the matching signals. Calls in the other direction only
 * append text to a list, so a row never changes because a view asked for it.
 */
#pragma once

#include "channellistmodel.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>

// A stand-in for a channel list model: rows set by the test, and every call a view makes
// recorded instead of acted on.
class CountingChannelModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int headphoneStatus READ headphoneStatus NOTIFY headphoneStatusChanged)
    Q_PROPERTY(int otgStatus READ otgStatus NOTIFY otgStatusChanged)

public:
    // One entry per recorded call, in call order: the method name and its arguments with spaces
    // between, such as "updateVisibleState Mic true".
    QStringList calls;
    mutable int gets = 0; // whole rows read by a view

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        // The role number is turned into its name, which is the key in the row's map; a key the
        // row does not hold gives an invalid QVariant.
        return m_rows.at(index.row()).value(QString::fromLatin1(roleNames().value(role)));
    }
    // Taken from a temporary real model, so the role numbers and names cannot drift apart from
    // those of ChannelListModel.
    QHash<int, QByteArray> roleNames() const override { return ChannelListModel().roleNames(); }

    int count() const
    {
        // Counts visible rows only, so it can be below rowCount(): three rows with one hidden give
        // 2 here and 3 there.
        return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const QVariantMap &r) { return r.value("isVisible").toBool(); }));
    }
    int headphoneStatus() const { return m_headphone; }
    int otgStatus() const { return m_otg; }

    void setRows(const QList<QVariantMap> &rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        // Sent after the reset has ended, so a handler that reads the model sees the new rows.
        emit countChanged();
        emit finishedInit();
    }
    // Changes one row as a model update would, without any call from a view.
    void changeRow(int row, const QVariantMap &values)
    {
        // Merges the values into the row: keys not given keep their old value. The row must
        // already exist.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_rows[row].insert(it.key(), it.value());
        emit dataChanged(index(row), index(row));
    }
    // Changes one row's levels as the level poll does: only the level roles are signalled.
    void changeLevels(int row, double left, double right)
    {
        m_rows[row].insert(QStringLiteral("leftLevel"), left);
        m_rows[row].insert(QStringLiteral("rightLevel"), right);
        // The role list is what lets a view tell this from changeRow(), whose signal names no
        // roles and so stands for all of them.
        emit dataChanged(index(row), index(row), {ChannelListModel::LeftLevelRole, ChannelListModel::RightLevelRole});
    }
    void setStatus(int headphone, int otg)
    {
        // Both values are stored before either signal goes out, so a handler never sees one new
        // and one old. The signals are sent even when nothing changed.
        m_headphone = headphone;
        m_otg = otg;
        emit headphoneStatusChanged();
        emit otgStatusChanged();
    }

    Q_INVOKABLE int getVisibleEndIndex() const
    {
        // Searches from the end: visible, hidden, visible, hidden gives 2. With no visible row the
        // result is 0, the same as when only the first is visible.
        for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
            if (m_rows.at(row).value("isVisible").toBool())
                return row;
        }
        return 0;
    }
    Q_INVOKABLE QVariantMap get(QString name) const
    {
        // Counted before the search, so a name that is not found counts too. The counter is
        // mutable because this method is const.
        ++gets;
        for (const QVariantMap &row : m_rows) {
            if (row.value("channelName") == name)
                return row;
        }
        return {};
    }
    Q_INVOKABLE void updateStreamVolume(QString name, float v) { record("updateStreamVolume", name, v); }
    Q_INVOKABLE void updateChatVolume(QString name, float v) { record("updateChatVolume", name, v); }
    Q_INVOKABLE void updateOutputVolume(QString name, float v) { record("updateOutputVolume", name, v); }
    Q_INVOKABLE void updateVisibleState(QString name, bool v) { record("updateVisibleState", name, v); }
    Q_INVOKABLE void updateLinkState(QString name, bool v) { record("updateLinkState", name, v); }
    Q_INVOKABLE void updateInputMuteState(QString name, bool isStream, bool v)
    {
        // The two flags are packed into one value and appear as 1 or 0, unlike the single flags of
        // the other calls, which appear as true or false.
        record("updateInputMuteState", name, QStringLiteral("%1 %2").arg(isStream).arg(v));
    }
    Q_INVOKABLE void updateOutputMuteState(QString name, bool v) { record("updateOutputMuteState", name, v); }
    Q_INVOKABLE void updateAllMuteState(QString name, bool v) { record("updateAllMuteState", name, v); }
    Q_INVOKABLE void updateAliasName(QString name, QString alias) { record("updateAliasName", name, alias); }
    Q_INVOKABLE void setOutputChannel(bool isStream, bool isOtg, bool isConnect)
    {
        calls << QStringLiteral("setOutputChannel %1 %2 %3").arg(isStream).arg(isOtg).arg(isConnect);
    }

signals:
    void countChanged();
    void finishedInit();
    void finishedUpdate();
    void headphoneStatusChanged();
    void otgStatusChanged();

private:
    void record(const char *call, const QString &name, const QVariant &value)
    {
        // All three parts are filled in by one arg() call, so a "%1" inside a channel name is not
        // replaced.
        calls << QStringLiteral("%1 %2 %3").arg(QLatin1String(call), name, value.toString());
    }

    QList<QVariantMap> m_rows;
    int m_headphone = 0;
    int m_otg = 0;
};

// A strip's row as the model gives it.
inline QVariantMap stripRow(const QString &name, bool visible = true)
{
    // Rows differ only in name and visibility; a test that needs other values changes them in the
    // returned map or through changeRow().
    return {{"channelName", name}, {"leftAliasName", name}, {"leftChannelId", 0}, {"rightChannelId", 1},
            {"streamGain", 80}, {"chatGain", 50}, {"outputGain", 100}, {"allMute", false},
            {"streamMute", false}, {"chatMute", false}, {"isVisible", visible}, {"isLink", false},
            {"isBind", true}, {"isInput", true}, {"isVirtual", false}, {"leftLevel", 0.0}, {"rightLevel", 0.0}};
}
