"""The node commands: the account's list of validator nodes and fetching it from nodes."""
import time

import pytest

from conftest import create_account, with_password
from fake_node import NOT_FOUND_PAGE, dead_url
from net_account import DEFAULT_NODES, PASSWORD, add_nodes, file_state, node_list, ok


def test_new_account_lists_the_built_in_nodes(client_env):
    create_account(client_env, PASSWORD)
    assert ok(["node", "list"], client_env, "\n".join(DEFAULT_NODES) + "\n")


def test_add_keeps_texts_exact_and_refuses_repeats(account):
    ok(["node", "add", "-n", "http://a:1"], account, "New node added successfully.\n")
    before = file_state(account)
    ok(["node", "add", "-n", "http://a:1"], account, "This node already exists.\n")
    assert file_state(account) == before
    # A trailing slash or another letter case is another node.
    ok(["node", "add", "-n", "http://a:1/"], account, "New node added successfully.\n")
    ok(["node", "add", "-n", "HTTP://A:1"], account, "New node added successfully.\n")
    ok(["node", "add", "-n", "not a url at all"], account, "New node added successfully.\n")
    assert node_list(account) == ["http://a:1", "http://a:1/", "HTTP://A:1", "not a url at all"]


def test_remove(account):
    add_nodes(account, ["A", "B", "C"])
    before = file_state(account)
    ok(["node", "remove", "-n", "b"], account, "This node does not exist.\n")
    assert file_state(account) == before
    ok(["node", "remove", "-n", "B"], account, "The node removed successfully.\n")
    assert node_list(account) == ["A", "C"]
    ok(["node", "remove", "-n", "A"], account)
    ok(["node", "remove", "-n", "C"], account)
    assert ok(["node", "list"], account, "") == []


@pytest.mark.parametrize("node,pos,expected", [
    ("C", 1, ["C", "A", "B"]),
    ("A", 3, ["B", "C", "A"]),
    ("B", 2, ["A", "B", "C"]),
    ("A", 1, ["A", "B", "C"]),
])
def test_move(account, node, pos, expected):
    add_nodes(account, ["A", "B", "C"])
    before = file_state(account)
    time.sleep(0.02)
    ok(["node", "move", "-n", node, "-p", str(pos)], account, "The node moved successfully.\n")
    assert node_list(account) == expected
    assert file_state(account) != before  # written even when nothing moved


def test_move_refusals(account):
    add_nodes(account, ["A", "B", "C"])
    before = file_state(account)
    for pos in ["0", "4", "18446744073709551615"]:
        status, output = with_password(["node", "move", "-n", "A", "-p", pos], account, PASSWORD)
        assert status == 1 and output.startswith("Error: "), output
        assert "moved" not in output
    # An unknown node is reported whatever the position.
    ok(["node", "move", "-n", "D", "-p", "9"], account, "This node does not exist.\n")
    assert file_state(account) == before
    assert node_list(account) == ["A", "B", "C"]


def test_default_restores_the_built_in_list(account):
    ok(["node", "default"], account, "Default nodes have been restored.\n")
    assert node_list(account) == DEFAULT_NODES
    before = file_state(account)
    time.sleep(0.02)
    ok(["node", "default"], account, "Default nodes have been restored.\n")
    assert file_state(account) != before


def test_fetch_from_a_given_node(account, fake_nodes):
    source = fake_nodes()
    add_nodes(account, ["http://known"])
    source.node_list([source.url, "http://known", "http://new", "http://new", "http://other"])
    ok(["node", "fetch", "-n", source.url], account,
       f"Fetching from {source.url}\n"
       f"Added node: {source.url}\n"
       "Added node: http://new\n"
       "Added node: http://other\n")
    assert node_list(account) == ["http://known", source.url, "http://new", "http://other"]
    assert [(r.method, r.target) for r in source.requests] == [("GET", "/node/list")]


def test_fetch_walks_a_copy_of_the_list_and_survives_failing_sources(account, fake_nodes):
    html, obj, good, learnt = fake_nodes(4)
    html.route("GET", "/node/list", status=404, body=NOT_FOUND_PAGE, content_type="text/html")
    obj.node_list({"nodes": [learnt.url]})
    good.node_list(f'[\n "{learnt.url}" ]\n')
    learnt.node_list(["http://never-asked"])
    dead = dead_url()
    add_nodes(account, [dead, html.url, obj.url, good.url])
    ok(["node", "fetch"], account,
       f"Fetching from {dead}\nFailed to request {dead}\n"
       f"Fetching from {html.url}\nFailed to request {html.url}\n"
       f"Fetching from {obj.url}\nFailed to request {obj.url}\n"
       f"Fetching from {good.url}\nAdded node: {learnt.url}\n")
    assert learnt.requests == []  # learnt in this run, so not asked in it
    assert node_list(account)[-1] == learnt.url


@pytest.mark.parametrize("body", [
    '["a"] ["b"]', '["a", 1]', '"a"', "", '["a"', "[\"a\"]garbage",
])
def test_fetch_refuses_answers_of_the_wrong_shape(account, fake_nodes, body):
    source = fake_nodes()
    source.node_list(body)
    ok(["node", "fetch", "-n", source.url], account,
       f"Fetching from {source.url}\nFailed to request {source.url}\n")
    assert node_list(account) == []


def test_fetch_with_an_empty_list_asks_nobody_and_still_writes(account):
    before = file_state(account)
    time.sleep(0.02)
    ok(["node", "fetch"], account, "")
    assert file_state(account) != before


def test_fetch_answered_with_an_error_status_but_a_good_body_is_used(account, fake_nodes):
    source = fake_nodes()
    source.node_list(["http://x"], status=500)
    ok(["node", "fetch", "-n", source.url], account,
       f"Fetching from {source.url}\nAdded node: http://x\n")


@pytest.mark.parametrize("args", [
    ["node", "list"], ["node", "add", "-n", "x"], ["node", "remove", "-n", "x"],
    ["node", "move", "-n", "x", "-p", "1"], ["node", "default"], ["node", "fetch"],
])
def test_every_node_command_refuses_an_empty_account(client_env, args):
    create_account(client_env, PASSWORD, empty=True)
    status, output = with_password(args, client_env, PASSWORD)
    assert (status, output) == (1, 'Error: Custom { kind: Other, error: "empty appdata" }\n')


def test_wrong_password_is_the_commands_failure(account):
    status, output = with_password(["node", "list"], account, "not the password")
    assert status == 1 and output.startswith("Error: ") and "http" not in output
