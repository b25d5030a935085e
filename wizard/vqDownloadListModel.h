#pragma once
// The download list: one row per queued download with its tag, progress and state. Rows keep a
// copy of what they show, taken while the downloader reports the item, so a row never refers to
// an item the downloader has already freed.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "download/vqHttpDownloader.h"

class TvqDownloadListModel : public QAbstractTableModel {
 public:
  TvqDownloadListModel(QStringList columns, QObject* parent);

  // Applies a downloader report; returns true when the last row went away.
  bool ItemEvent(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action);
  void Clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The three texts a row shows for an item.
  static QStringList RowTexts(const TvqHttpDownloadItem& item);

 private:
  struct TRow {
    const TvqHttpDownloadItem* Item;
    QStringList Texts;
  };
  int Find(const TvqHttpDownloadItem* item) const;

  QStringList FColumns;
  std::vector<TRow> FRows;
};
