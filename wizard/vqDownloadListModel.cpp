/*
 * Implements a three-column table model fed by downloader reports. ItemEvent finds a row by item
 * pointer, then adds, refreshes or removes it. On every add or refresh it recomputes the texts
 * through RowTexts. data and headerData only read the stored texts and the column titles.
 */
#include "vqDownloadListModel.h"

#include <cmath>

TvqDownloadListModel::TvqDownloadListModel(QStringList columns, QObject* parent)
    : QAbstractTableModel(parent), FColumns(std::move(columns)) {}

QStringList TvqDownloadListModel::RowTexts(const TvqHttpDownloadItem& item) {
  QString progress;
  // A percentage shows only while the item is not completed and both sizes are positive. It is
  // rounded to the nearest whole number: 512 of 2048 bytes gives "25%". A zero total leaves the
  // text empty instead of dividing by zero.
  if (item.State() != download_Completed && item.ReceivedSize() > 0 && item.TotalSize() > 0) {
    const double share = 100.0 * double(item.ReceivedSize()) / double(item.TotalSize());
    progress = QString::number(static_cast<long long>(std::nearbyint(share))) + "%";
  }
  QString state;
  switch (item.State()) {
    case download_Progress: state = QStringLiteral("İndiriliyor..."); break;
    case download_Paused: state = QStringLiteral("Duraklatıldı."); break;
    case download_Error: state = QStringLiteral("İndirilemedi!"); break;
    case download_Completed: state = QStringLiteral("Tamamlandı."); break;
    // Any state not listed here, including the initial one, shows as waiting.
    default: state = QStringLiteral("Bekliyor..."); break;
  }
  return {QString::fromStdString(item.TagName()), progress, state};
}

// A linear search by pointer identity. The pointer is only compared, never dereferenced, so an
// item the downloader has freed can still be matched for removal.
int TvqDownloadListModel::Find(const TvqHttpDownloadItem* item) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Item == item) return int(i);
  return -1;
}

bool TvqDownloadListModel::ItemEvent(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
  const int row = Find(item);
  if (action == dia_Remove) {
    // Removing an unknown item changes nothing and returns false. Only removing the last remaining
    // row returns true.
    if (row < 0) return false;
    beginRemoveRows({}, row, row);
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
    return FRows.empty();
  }
  if (row < 0) {
    // A refresh for an item that was never added is ignored, so a late report cannot bring back a
    // removed row.
    if (action != dia_Add) return false;
    beginInsertRows({}, int(FRows.size()), int(FRows.size()));
    FRows.push_back({item, RowTexts(*item)});
    endInsertRows();
    return false;
  }
  FRows[row].Texts = RowTexts(*item);
  // Columns 0 to 2 cover the three texts that RowTexts produces.
  emit dataChanged(index(row, 0), index(row, 2));
  return false;
}

void TvqDownloadListModel::Clear() {
  beginResetModel();
  FRows.clear();
  endResetModel();
}

int TvqDownloadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FRows.size());
}

int TvqDownloadListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TvqDownloadListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(FRows.size())) return {};
  // QStringList::value gives an empty string for a column past the stored texts.
  return FRows[index.row()].Texts.value(index.column());
}

QVariant TvqDownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return FColumns.value(section);
}
