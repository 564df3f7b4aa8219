#!/usr/bin/python3
"""The fleet's Ansible module that makes a host's checkout the tracked files of the checkout
./fleet.sh runs from: from the archive of those files sent there, it writes each file whose
content, kind or mode differs, removes every file and folder that is not in the archive
(but the results and build trees, and the archive itself), and changes nothing when the
checkout is already those files (reported unchanged)."""

import os
import shutil
import stat
import tarfile

DOCUMENTATION = r"""
module: fleet_checkout
short_description: a host's checkout made exactly the files of an archive
options:
  archive: {description: the archive (tar.gz) of the tracked files, on the host, removed after, required: true, type: path}
  dest: {description: the checkout's folder, required: true, type: path}
  keep: {description: top-level names of the checkout never removed, type: list, elements: str, default: [results, build]}
  keep_anywhere: {description: names never removed wherever they are, type: list, elements: str, default: [__pycache__]}
"""

MODE_BITS = 0o7777


def member_name(name):
    """The archive's name as a relative path inside the checkout, else None (an absolute name
    or one that climbs out)."""
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if not parts or name.startswith("/") or ".." in parts:
        return None
    return os.path.join(*parts)


def same_file(path, member, data):
    try:
        st = os.lstat(path)
    except (FileNotFoundError, NotADirectoryError):
        return False
    if member.issym():
        return stat.S_ISLNK(st.st_mode) and os.readlink(path) == member.linkname
    if not stat.S_ISREG(st.st_mode) or st.st_size != len(data) or \
            stat.S_IMODE(st.st_mode) != member.mode & MODE_BITS:
        return False
    with open(path, "rb") as f:
        return f.read() == data


def clear(path):
    """Whatever is at path removed (a folder with what it holds)."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def write_member(dest, name, member, data):
    """The member in place, written whole beside it and renamed over the old one; a file or
    a link where one of its folders goes is removed first (nothing is written through a
    link)."""
    parts = name.split(os.sep)
    for i in range(1, len(parts)):
        step = os.path.join(dest, *parts[:i])
        if os.path.islink(step) or (os.path.lexists(step) and not os.path.isdir(step)):
            os.remove(step)
    path = os.path.join(dest, name)
    parent = os.path.dirname(path)
    os.makedirs(parent, exist_ok=True)
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    temporary = os.path.join(parent, ".fleet-new-" + os.path.basename(path))
    clear(temporary)
    if member.issym():
        os.symlink(member.linkname, temporary)
    else:
        with open(temporary, "wb") as f:
            f.write(data)
        os.chmod(temporary, member.mode & MODE_BITS)
    os.replace(temporary, path)


def apply(archive, dest, keep=("results", "build"), keep_anywhere=("__pycache__",)):
    """dest made the archive's files: (files written, paths removed), each sorted; both
    empty when dest already was those files. Raises ValueError for an archive entry that is
    neither a file nor a link, or that names a path outside dest."""
    wanted, written = {}, []
    os.makedirs(dest, exist_ok=True)
    with tarfile.open(archive, "r:*") as tar:
        for member in tar:
            if member.isdir():
                continue
            name = member_name(member.name)
            if name is None or not (member.isfile() or member.issym()):
                raise ValueError("the archive's entry %r is not a file of the checkout" % member.name)
            if name.split(os.sep)[0] in keep or set(name.split(os.sep)) & set(keep_anywhere):
                raise ValueError("the archive's entry %r lies in a kept folder" % member.name)
            data = tar.extractfile(member).read() if member.isfile() else b""
            wanted[name] = True
            path = os.path.join(dest, name)
            if not same_file(path, member, data):
                write_member(dest, name, member, data)
                written.append(name)
    # every parent folder of a file wanted stays
    folders = {os.path.dirname(n) for n in wanted}
    for name in list(folders):
        while name:
            name = os.path.dirname(name)
            folders.add(name)
    removed = []
    archive_name = os.path.relpath(os.path.abspath(archive), os.path.abspath(dest))
    for parent, dirs, files in os.walk(dest, topdown=True):
        relative = os.path.relpath(parent, dest)
        relative = "" if relative == "." else relative
        dirs[:] = [d for d in dirs if d not in keep_anywhere]
        files = [f for f in files if f not in keep_anywhere]
        if not relative:
            dirs[:] = [d for d in dirs if d not in keep]
            files = [f for f in files if f not in keep and f != archive_name]
        for d in list(dirs):
            name = os.path.join(relative, d)
            if os.path.islink(os.path.join(parent, d)):
                files.append(d)
                dirs.remove(d)
            elif name not in folders:
                shutil.rmtree(os.path.join(parent, d))
                removed.append(name)
                dirs.remove(d)
        for f in files:
            name = os.path.join(relative, f)
            if name not in wanted:
                os.remove(os.path.join(parent, f))
                removed.append(name)
    return sorted(written), sorted(removed)


def main():
    from ansible.module_utils.basic import AnsibleModule
    module = AnsibleModule(argument_spec={
        "archive": {"type": "path", "required": True},
        "dest": {"type": "path", "required": True},
        "keep": {"type": "list", "elements": "str", "default": ["results", "build"]},
        "keep_anywhere": {"type": "list", "elements": "str", "default": ["__pycache__"]}})
    archive, dest = module.params["archive"], module.params["dest"]
    try:
        written, removed = apply(archive, dest, module.params["keep"],
                                 module.params["keep_anywhere"])
    except (OSError, ValueError, tarfile.TarError) as e:
        module.fail_json(msg="the checkout in %s: %s" % (dest, e))
    finally:
        try:
            os.remove(archive)
        except OSError:
            pass
    module.exit_json(changed=bool(written or removed), written=len(written), removed=removed)


if __name__ == "__main__":
    main()
