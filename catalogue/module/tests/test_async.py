"""Tasks and answers across threads: asynchronous answers delivered on the
workers, synchronous calls whose operations call back into Python, many
script threads at once, and tear-down with tasks still queued."""

import threading
import time

import pytest

EVENT = "Async function callback event"


class Answers:
    """Collects callback calls with the thread each arrived on."""

    def __init__(self, expected):
        self.calls = []
        self.threads = set()
        self.expected = expected
        self.done = threading.Event()
        self.lock = threading.Lock()

    def __call__(self, *args):
        with self.lock:
            self.calls.append(args)
            self.threads.add(threading.get_ident())
            if len(self.calls) >= self.expected:
                self.done.set()


def test_answers_arrive_on_workers_with_their_contexts(cs, store, probe):
    answers = Answers(5)
    cs.PyCatalogStore_SetPyCallback(store, answers)
    assert probe.Probe_QueueSorted(store, 1, 2, [5, 6, 7], 20) == 1
    assert probe.Probe_QueueSorted(store, 3, 4, [], 0) == 1
    assert probe.Probe_QueueAccessOrder(store, 5, 6, 2) == 1
    assert probe.Probe_QueueAccessOrder(store, 7, 8, -1) == 1
    assert probe.Probe_QueueSorted(store, -1, 2 ** 31 - 1, [1], 0) == 1
    assert answers.done.wait(10)  # the main thread waits with the lock given up
    assert sorted(answers.calls, key=lambda a: a[1]) == [
        (EVENT, -1, 2 ** 31 - 1, {516: [1]}),
        (EVENT, 1, 2, {516: [7, 6, 5]}),
        (EVENT, 3, 4, {516: []}),
        (EVENT, 5, 6, {515: [(1, 1000), (2, 2000)]}),
        (EVENT, 7, 8, {515: []}),
    ]
    assert threading.get_ident() not in answers.threads


def test_answers_arrive_while_the_main_thread_runs_python(cs, store, probe):
    answers = Answers(20)
    cs.PyCatalogStore_SetPyCallback(store, answers)
    for i in range(20):
        assert probe.Probe_QueueSorted(store, i, 0, [i], 1) == 1
    deadline = time.monotonic() + 10
    busy = 0
    while not answers.done.is_set() and time.monotonic() < deadline:
        busy += sum(range(100))  # never blocks: callbacks get the lock at switch points
    assert answers.done.is_set()
    assert sorted(a[1] for a in answers.calls) == list(range(20))


def test_no_callback_drops_answers_and_failing_callbacks_are_contained(cs, probe, capfd):
    store = cs.new_PyCatalogStore(1)  # one worker: tasks finish in queue order
    for i in range(10):
        assert probe.Probe_QueueSorted(store, i, 0, [1, 2], 0) == 1
    assert cs.PyCatalogStore_AsyncSync(store) == 1
    assert probe.Probe_RunSyncCallback(store, [], 0) == 7  # everything before it has run

    def broken(*args):
        raise RuntimeError("callback failure")

    cs.PyCatalogStore_SetPyCallback(store, broken)
    assert probe.Probe_QueueSorted(store, 1, 1, [1], 0) == 1
    assert probe.Probe_RunSyncCallback(store, [], 0) == 7
    answers = Answers(1)
    cs.PyCatalogStore_SetPyCallback(store, answers)
    assert probe.Probe_QueueSorted(store, 2, 2, [2], 0) == 1
    assert answers.done.wait(10)
    assert answers.calls == [(EVENT, 2, 2, {516: [2]})]
    assert "callback failure" in capfd.readouterr().err
    cs.delete_PyCatalogStore(store)


def test_async_sync_never_calls_back(cs, probe, db_path):
    store = cs.new_PyCatalogStore(1)  # one worker: the answer comes after the sync has run
    answers = Answers(1)
    cs.PyCatalogStore_SetPyCallback(store, answers)
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    assert cs.PyCatalogStore_AsyncSync(store) == 1
    assert probe.Probe_QueueSorted(store, 9, 9, [9], 0) == 1
    assert answers.done.wait(10)
    assert answers.calls == [(EVENT, 9, 9, {516: [9]})]
    cs.delete_PyCatalogStore(store)


def test_synchronous_operation_calls_back_while_the_caller_waits(cs, store, probe):
    calls = []
    cs.PyCatalogStore_SetPyCallback(store, lambda *a: calls.append((a, threading.get_ident())))
    assert probe.Probe_RunSyncCallback(store, [1, 2, 3], 10) == 7
    assert calls == [(("probe from worker", 3), calls[0][1])]
    assert calls[0][1] != threading.get_ident()


def test_async_requests_checked_before_their_reads(cs, store):
    calls = []
    cs.PyCatalogStore_SetPyCallback(store, lambda *a: calls.append(a))
    refused = [
        lambda: cs.PyCatalogStore_AsyncGetMetadataEx(store, 1, 2, [], cs.METADATA_IMAGE, [cs.PY_IMAGE_RATING]),
        lambda: cs.PyCatalogStore_AsyncGetMetadataEx(store, 1, 2, [1], cs.METADATA_IMAGE, []),
        lambda: cs.PyCatalogStore_AsyncGetMetadataEx(store, 1, 2, (1,), cs.METADATA_IMAGE, [1]),
        lambda: cs.PyCatalogStore_AsyncGetMetadataEx(store, 1, 2, [1], 3, [1]),
        lambda: cs.PyCatalogStore_AsyncReadHistoryEx(store, 1, 2, [1], []),
        lambda: cs.PyCatalogStore_AsyncGetDevelopSettingEx(store, 1, 2, [], [1]),
        lambda: cs.PyCatalogStore_AsyncGetTagsByImageIDEx(store, 1, 2, [], 1),
        lambda: cs.PyCatalogStore_AsyncSortingImageIDList(store, 1, 2, [1], cs.PY_IMAGE_ORIENTATION, False),
    ]
    for call in refused:
        assert call() == 0
    assert cs.PyCatalogStore_SortingImageIDList(store, [1], cs.PY_IMAGE_ORIENTATION, True) is None
    time.sleep(0.05)
    assert calls == []


def test_sixteen_script_threads_at_once(cs, store, probe, db_path):
    assert cs.PyCatalogStore_CreateDB(store, db_path) == 1
    guid = cs.PyCatalogStore_GetDBGUID(store)
    cs.PyCatalogStore_SetPyCallback(store, lambda *a: None)
    errors = []
    start = threading.Barrier(16)

    def caller(n):
        try:
            start.wait()
            for i in range(25):
                assert cs.PyCatalogStore_GetDBGUID(store) == guid
                assert cs.PyCatalogStore_IsDBValid(store) == 0
                assert probe.Probe_RunSyncCallback(store, [n], 0) == 7
                if i % 5 == 0:
                    assert cs.PyCatalogStore_Sync(store) == 1
        except Exception as e:  # reported on the main thread
            errors.append(e)

    threads = [threading.Thread(target=caller, args=(n,)) for n in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not any(t.is_alive() for t in threads)
    assert errors == []


def test_teardown_with_tasks_queued(cs, probe, db_path):
    import PyCatalogStore as proxy
    probe.Probe_ResetSlowDone()
    answers = Answers(30)
    obj = cs.new_PyCatalogStore(2)
    assert cs.PyCatalogStore_CreateDB(obj, db_path) == 1
    cs.PyCatalogStore_SetPyCallback(obj, answers)
    assert probe.Probe_QueueSlow(obj, 40, 2) == 40
    for i in range(30):
        probe.Probe_QueueSorted(obj, i, 0, [i], 1)
    # Another script thread is inside a call while the object goes away.
    inside = threading.Thread(target=lambda: probe.Probe_RunSyncCallback(obj, [1], 50))
    inside.start()
    time.sleep(0.01)
    assert cs.PyCatalogStore_Destroy(obj) == 1  # the workers answer (under the lock) before they end
    inside.join(10)
    assert not inside.is_alive()
    assert probe.Probe_SlowDone() == 40
    assert len([a for a in answers.calls if a[0] == EVENT]) == 30
    cs.delete_PyCatalogStore(obj)

    # The last reference dropped with answers still queued.
    probe.Probe_ResetSlowDone()
    other = proxy.PyCatalogStore(1)
    got = []
    other.SetPyCallback(lambda *a: got.append(a))
    probe.Probe_QueueSlow(other, 10, 2)
    for i in range(5):
        probe.Probe_QueueSorted(other, i, 0, [i], 0)
    del other
    assert probe.Probe_SlowDone() == 10
    assert len(got) == 5


def test_destroy_from_a_callback_on_a_worker(cs, probe):
    obj = cs.new_PyCatalogStore(1)
    seen = []

    def callback(*args):
        seen.append(cs.PyCatalogStore_Destroy(obj))

    cs.PyCatalogStore_SetPyCallback(obj, callback)
    assert probe.Probe_RunSyncCallback(obj, [1], 0) == 7
    assert seen == [1]
    assert cs.PyCatalogStore_Sync(obj) == 0  # no further calls
    cs.delete_PyCatalogStore(obj)
