"""Fixtures of the catalogue operation tests: a store with a new photo
catalogue in a temporary folder, an import helper, and a plain SQLite
connection that reads what the catalogue committed."""

import os
import sqlite3

import pytest


@pytest.fixture(scope="session")
def cs(app_dir):
    import _PyCatalogStore
    return _PyCatalogStore


class Catalog:
    def __init__(self, cs, store, path):
        self.cs, self.store, self.path = cs, store, path

    def call(self, name, *args):
        return getattr(self.cs, "PyCatalogStore_" + name)(self.store, *args)

    def imp(self, root, path, facts=None):
        """Imports `path` under `root`; the file name is the path's last part."""
        return self.call("ImportImageIntoDB", root, path, path.rsplit("/", 1)[-1], facts or {})

    def rows(self, sql, args=()):
        """Rows as a second connection sees them once the catalogue synced."""
        assert self.call("Sync") == 1
        con = sqlite3.connect(self.path)
        try:
            return con.execute(sql, args).fetchall()
        finally:
            con.close()

    def listen(self):
        """The events the store sends to its script callback, as a list."""
        events = []
        self.call("SetPyCallback", lambda *args: events.append(args))
        return events

    def write(self, sql_list):
        """Writes through a second connection (the catalogue synced first)."""
        assert self.call("Sync") == 1
        con = sqlite3.connect(self.path)
        try:
            for sql, args in sql_list:
                con.execute(sql, args)
            con.commit()
        finally:
            con.close()


@pytest.fixture
def cat(cs, tmp_path):
    store = cs.new_PyCatalogStore(4)
    path = str(tmp_path / "Catalog.db")
    assert cs.PyCatalogStore_CreateDB(store, path) == 1
    yield Catalog(cs, store, path)
    cs.delete_PyCatalogStore(store)
