"""Companion package of qlx: collects and runs Python tests for the qlx runner.

`python -m quarnelox_py collect|run` answers qlx through a JSON file;
`python -m quarnelox_py.mcp_server` serves qlx to MCP clients over stdio.
Kept free of imports: every test run pays for what this file loads.
"""

__version__ = "0.1.0"
