#!/usr/bin/env python3
"""The include-layer check: a small tree per case, one include edge each."""
import importlib.util
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('check_layers', os.path.join(HERE, '..', 'check-layers.py'))
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

# (name, file that includes, included header, allowed)
CASES = [
    ('infra uses platform', 'shared/infra/a.cpp', 'platform/com.h', True),
    ('platform uses infra', 'platform/a.cpp', 'shared/infra/errlog.h', False),
    ('infra uses ui', 'shared/infra/a.cpp', 'shared/ui/vlistctrl.h', False),
    ('ui uses adminbase', 'shared/ui/a.h', 'shared/adminbase/adminnode.h', False),
    ('adminbase uses admin', 'shared/adminbase/a.cpp', 'admin/modulemgr.h', False),
    ('servertree uses work', 'admin/servertree/a.cpp', 'admin/work/workmanager.h', False),
    ('servertree uses the program', 'admin/servertree/a.h', 'admin/modulemgr.h', False),
    ('work uses servertree', 'admin/work/a.cpp', 'admin/servertree/fvmanager.h', True),
    ('program uses work', 'admin/a.cpp', 'admin/work/workmanager.h', True),
    ('stand-in uses infra', 'outside/vaultkeeper/a.cpp', 'shared/infra/asheader.h', True),
    ('stand-in uses another', 'outside/gatepane/a.cpp', 'outside/alertpane/alertpane.h', True),
    ('stand-in uses adminbase', 'outside/vaultkeeper/a.cpp', 'shared/adminbase/aslogin.h', False),
    ('stand-in uses admin', 'outside/querion/a.cpp', 'admin/mainwindow.h', False),
    ('widget stand-in uses ui', 'outside/gatepane/a.cpp', 'shared/ui/wnd.h', True),
    ('core stand-in uses ui', 'outside/querion/a.cpp', 'shared/ui/wnd.h', False),
    ('stand-in uses the DPI arithmetic', 'outside/glyphery/a.cpp', 'controls/dpihelper.h', True),
    ('stand-in uses a control', 'outside/glyphery/a.cpp', 'controls/blob.h', False),
    ('module uses adminbase', 'modules/users/a.cpp', 'shared/adminbase/adminnode.h', True),
    ('module uses admin', 'modules/users/a.cpp', 'admin/mainwindow.h', False),
    ('module uses its own file', 'modules/users/a.cpp', 'modules/users/usernode.h', True),
    ('module uses another module', 'modules/users/a.cpp', 'modules/groups/groupnode.h', False),
    ('module uses another shared lib', 'modules/users/a.cpp', 'modules/groups/shared/rights.h', True),
    ('grouped module uses a sibling', 'modules/web/alpha/a.cpp', 'modules/web/beta/b.h', False),
    ('grouped module uses itself', 'modules/web/alpha/a.cpp', 'modules/web/alpha/sub/b.h', True),
    ('code uses a test helper', 'admin/servertree/a.cpp', 'admin/servertree/tests/fake.h', False),
    ('test uses test support', 'shared/adminbase/tests/a_test.cpp', 'testsupport/fakefvserver.h', True),
    ('test uses a higher test helper', 'shared/adminbase/tests/a_test.cpp', 'admin/servertree/tests/fake.h', False),
    ('test uses a lower test helper', 'admin/work/tests/a_test.cpp', 'admin/servertree/tests/fake.h', True),
    ('test support uses admin', 'testsupport/a.h', 'admin/modulemgr.h', False),
    ('module test uses the export file', 'modules/users/tests/a_test.cpp', 'admin/exportfile/vxpformat.h', True),
    ('module uses the export file', 'modules/users/a.cpp', 'admin/exportfile/vxpformat.h', False),
    ('module test uses the program', 'modules/users/tests/a_test.cpp', 'admin/modulemgr.h', False),
    ('users test uses the workflow editor', 'modules/users/tests/a_test.cpp', 'modules/workflow/editor/wfnodes.h',
     True),
    ('users code uses the workflow editor', 'modules/users/a.cpp', 'modules/workflow/editor/wfnodes.h', False),
    ('workflow test uses the users module', 'modules/workflow/editor/tests/a_test.cpp', 'modules/users/nodes.h',
     False),
    ('bench uses the program', 'bench/startup/a.cpp', 'admin/mainwindow.h', True),
    ('bench uses a module', 'bench/workflow/a.cpp', 'modules/workflow/model/wfgraph.h', True),
    ('unknown folder is not judged', 'build/gen/a.cpp', 'admin/mainwindow.h', True),
]


def write(top, path, text):
    full = os.path.join(top, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', encoding='utf-8') as f:
        f.write(text)


class LayerCheckTest(unittest.TestCase):
    def test_edges(self):
        for name, src, inc, allowed in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                write(top, 'modules/web/.group', '')
                write(top, src, f'#pragma once\n#include <QString>\n#include "{inc}"\n')
                bad = check_layers.check(top)
                self.assertEqual(not bad, allowed, bad)
                if not allowed:
                    self.assertIn(f'{src}:3: includes "{inc}"', bad[0])

    def test_exit_status_and_report(self):
        with tempfile.TemporaryDirectory() as top:
            write(top, 'platform/ok.cpp', '#include "platform/com.h"\n#include "local.h"\n')
            self.assertEqual(check_layers.main(['check', top]), 0)
            write(top, 'shared/ui/bad.cpp', '// one bad edge\n  #  include "admin/mainwindow.h"\n')
            self.assertEqual(check_layers.main(['check', top]), 1)


if __name__ == '__main__':
    sys.exit(unittest.main())
